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

}  // namespace
}  // namespace ferrowind
