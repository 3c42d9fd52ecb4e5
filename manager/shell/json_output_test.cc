#include "manager/shell/json_output.h"

#include <gtest/gtest.h>

namespace ferrowind {
namespace {

TEST(JsonOutput, ListedModsKeepOrderTextAndTheThreeManifestStates) {
  const std::vector<ListedMod> mods = {
      {.name = "Core", .folder_name = "Core", .enabled = true},
      {.name = "Sp\u00e4ce \"Mod\"", .folder_name = "A\\B", .enabled = false},
      {.name = "Extra", .folder_name = "Extra", .enabled = std::nullopt},
  };
  EXPECT_EQ(listed_mods_json(mods),
            "{\"mods\":[{\"name\":\"Core\",\"folder\":\"Core\",\"enabled\":true},"
            "{\"name\":\"Sp\u00e4ce \\\"Mod\\\"\",\"folder\":\"A\\\\B\",\"enabled\":false},"
            "{\"name\":\"Extra\",\"folder\":\"Extra\",\"enabled\":null}]}");
  EXPECT_EQ(listed_mods_json({}), "{\"mods\":[]}");
}

TEST(JsonOutput, MissingDependenciesNameTheirKind) {
  const std::vector<MissingDependency> missing = {
      {.folder_name = "M", .name = "A", .kind = DependencyKind::required},
      {.folder_name = "M", .name = "B", .kind = DependencyKind::optional},
  };
  EXPECT_EQ(missing_dependencies_json(missing),
            "{\"missing\":[{\"folder\":\"M\",\"name\":\"A\",\"kind\":\"required\"},"
            "{\"folder\":\"M\",\"name\":\"B\",\"kind\":\"optional\"}]}");
  EXPECT_EQ(missing_dependencies_json({}), "{\"missing\":[]}");
}

// A folder name that is not UTF-8 (possible on Linux) is written with U+FFFD for its bad bytes,
// and its bytes follow in hexadecimal.
TEST(JsonOutput, FolderNamesThatAreNotUtf8) {
  EXPECT_EQ(listed_mods_json({{.name = "N\xff", .folder_name = "Caf\xe9 \xc3", .enabled = true}}),
            "{\"mods\":[{\"name\":\"N\ufffd\",\"folder\":\"Caf\ufffd \ufffd\","
            "\"folder_bytes\":\"436166e920c3\",\"enabled\":true}]}");
  EXPECT_EQ(missing_dependencies_json(
                {{.folder_name = "\x80", .name = "A", .kind = DependencyKind::required}}),
            "{\"missing\":[{\"folder\":\"\ufffd\",\"folder_bytes\":\"80\",\"name\":\"A\","
            "\"kind\":\"required\"}]}");
}

}  // namespace
}  // namespace ferrowind
