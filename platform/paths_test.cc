#include "platform/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

// Names beyond ASCII in several scripts, one outside the Basic Multilingual Plane (a surrogate
// pair in UTF-16), and characters that are special elsewhere but plain in a name.
const std::string NAMES[] = {
    "caf\xC3\xA9",                                   // café
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",          // 日本語
    "\xCE\xA3\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1 mod",  // Σοφία mod
    "rocket \xF0\x9F\x9A\x80",                       // rocket 🚀
    "it's [1] & {2}",
};

TEST(PathText, RoundTripsUtf8ThroughTheNativeFormAndTheFileSystem) {
  testing_support::TempFolder temp;
  for (const std::string& name : NAMES) {
    EXPECT_EQ(to_utf8(to_path(name)), name);
    // The native form names the folder that the system lists under that name.
    ASSERT_TRUE(fs::create_directory(temp.path() / to_path(name))) << name;
    bool listed = false;
    for (const auto& entry : fs::directory_iterator(temp.path())) {
      if (to_utf8(entry.path().filename()) == name) listed = true;
    }
    EXPECT_TRUE(listed) << name;
  }
}

TEST(PathText, AppendNameJoinsTextWithTheSeparatorAlone) {
  const std::string sep(1, PATH_SEPARATOR);
  EXPECT_EQ(append_name("C:\\Users\\kit", "config.toml"), "C:\\Users\\kit" + sep + "config.toml");
  // No normalisation: a folder that ends in a separator gets a second one.
  EXPECT_EQ(append_name("/home/kit/", "caf\xC3\xA9"), "/home/kit/" + sep + "caf\xC3\xA9");
  EXPECT_EQ(append_name("", "Documents"), sep + "Documents");
}

}  // namespace
}  // namespace platform
