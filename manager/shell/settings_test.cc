#include "manager/shell/settings.h"

#include <gtest/gtest.h>

#include <sstream>

#include "manager/console/ledger.h"
#include "platform/files.h"
#include "tests/support/ledger_lines.h"
#include "tests/support/temp_folder.h"

namespace ferrowind {
namespace {

using testing_support::error_line;
using testing_support::success_line;
using testing_support::TempFolder;

struct LoadCase {
  const char* name;
  const char* text;  // nullptr: no file at all
  std::optional<std::string> manifest, game, loader;
  const char* error_prefix;  // the expected error line's start, or "" for no output
};

class LoadPaths : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadPaths, ReadsWhatIsStored) {
  const LoadCase& c = GetParam();
  TempFolder folder;
  const auto config = folder.path() / "config.toml";
  if (c.text != nullptr) folder.write("config.toml", c.text);
  std::ostringstream out;
  Ledger ledger(out);

  const PathSettings paths = load_paths(ledger, config);

  EXPECT_EQ(paths.manifest_path, c.manifest);
  EXPECT_EQ(paths.game_path, c.game);
  EXPECT_EQ(paths.mod_loader_path, c.loader);
  if (*c.error_prefix == '\0') {
    EXPECT_EQ(out.str(), "");
  } else {
    // The error line up to where the failure's own reason begins.
    const std::string line = error_line(std::string(c.error_prefix) + "|");
    EXPECT_TRUE(out.str().starts_with(line.substr(0, line.find('|')))) << out.str();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadPaths,
    ::testing::Values(
        LoadCase{"Default", "[paths]\nManifestPath = \"\"\nGamePath = \"\"\nModLoaderPath = \"\"",
                 "", "", "", ""},
        LoadCase{"Stored", "[paths]\nGamePath = 'C:\\Games\\KSA'\nManifestPath = \"m\"\n", "m",
                 "C:\\Games\\KSA", std::nullopt, ""},
        LoadCase{"NoPathsTable", "[other]\nGamePath = \"x\"\n", std::nullopt, std::nullopt,
                 std::nullopt, ""},
        LoadCase{"PathsNotATable", "paths = \"x\"\n", std::nullopt, std::nullopt, std::nullopt,
                 "Error reading config: "},
        LoadCase{"NotToml", "[paths\nGamePath = ", std::nullopt, std::nullopt, std::nullopt,
                 "Error reading config: "},
        LoadCase{"Missing", nullptr, std::nullopt, std::nullopt, std::nullopt,
                 "No paths saved yet."}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(SavePaths, WritesTheKeysInOrderAsBasicStrings) {
  TempFolder folder;
  const auto config = folder.path() / "config.toml";
  folder.write("config.toml", "[paths]\nGamePath = \"old\"\n[extra]\nkept = false\n");
  std::ostringstream out;
  Ledger ledger(out);

  Settings settings;
  settings.paths = {std::nullopt, "C:\\Games\\KSA \"José\"", std::nullopt};
  save_paths(ledger, config, settings);

  EXPECT_EQ(folder.read(config),
            platform::to_native_line_ends("[paths]\nManifestPath = \"\"\n"
                                          "GamePath = \"C:\\\\Games\\\\KSA \\\"José\\\"\"\n"
                                          "ModLoaderPath = \"\"\n"));
  EXPECT_EQ(out.str(), success_line("Paths saved!"));
  const PathSettings loaded = load_paths(ledger, config);
  EXPECT_EQ(loaded.game_path, "C:\\Games\\KSA \"José\"");
  EXPECT_EQ(loaded.manifest_path, "");
  EXPECT_EQ(loaded.mod_loader_path, "");
}

// Where new mods go and the switched-off mods live in [mods], written only when set, so that a
// file without them reads as the defaults and the defaults write no table at all.
TEST(Settings, ModsTableRoundTripsAndIsLeftOutWhenEmpty) {
  TempFolder folder;
  const auto config = folder.path() / "config.toml";
  std::ostringstream out;
  Ledger ledger(out);
  Settings settings{.paths = {"m", "g", std::nullopt},
                    .install_location = InstallLocation::documents_mods,
                    .switched_off = {"Zeta Mod", "alpha \"quoted\""}};

  ASSERT_TRUE(save_settings(ledger, config, settings));
  EXPECT_EQ(folder.read(config),
            platform::to_native_line_ends("[paths]\nManifestPath = \"m\"\nGamePath = \"g\"\n"
                                          "ModLoaderPath = \"\"\n\n[mods]\nInstallTo = "
                                          "\"Documents\"\nSwitchedOff = [\"Zeta Mod\", "
                                          "\"alpha \\\"quoted\\\"\"]\n"));
  const Settings loaded = load_settings(ledger, config);
  EXPECT_EQ(loaded.paths.game_path, "g");
  EXPECT_EQ(loaded.install_location, InstallLocation::documents_mods);
  EXPECT_EQ(loaded.switched_off, settings.switched_off);

  Settings defaults;
  defaults.paths = loaded.paths;
  ASSERT_TRUE(save_settings(ledger, config, defaults));
  EXPECT_EQ(folder.read(config),
            platform::to_native_line_ends("[paths]\nManifestPath = \"m\"\nGamePath = \"g\"\n"
                                          "ModLoaderPath = \"\"\n"));
  EXPECT_EQ(out.str(), "");
}

struct ModsCase {
  const char* name;
  const char* text;
  InstallLocation location;
  std::vector<std::string> switched_off;
  bool error;
};

class LoadModsTable : public ::testing::TestWithParam<ModsCase> {};

TEST_P(LoadModsTable, ReadsOrRefuses) {
  const ModsCase& c = GetParam();
  TempFolder folder;
  const auto config = folder.path() / "config.toml";
  folder.write("config.toml", std::string(c.text) + "\n[paths]\nGamePath = \"g\"\n");
  std::ostringstream out;
  Ledger ledger(out);

  const Settings settings = load_settings(ledger, config);

  EXPECT_EQ(settings.install_location, c.location);
  EXPECT_EQ(settings.switched_off, c.switched_off);
  EXPECT_EQ(settings.paths.game_path, c.error ? std::nullopt : std::optional<std::string>("g"));
  const std::string line = error_line("Error reading config: |");
  EXPECT_EQ(out.str().starts_with(line.substr(0, line.find('|'))), c.error) << out.str();
  EXPECT_EQ(out.str().empty(), !c.error) << out.str();

  // read_settings tells a file it refused from one that holds the defaults, so that a caller
  // saving a changed setting never writes the defaults over a file it could not read.
  std::ostringstream again;
  Ledger second(again);
  const auto read = read_settings(second, config);
  EXPECT_EQ(read.has_value(), !c.error);
  if (read) {
    EXPECT_EQ(read->switched_off, c.switched_off);
  }
  EXPECT_EQ(again.str(), out.str());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadModsTable,
    ::testing::Values(
        ModsCase{"OlderFile", "", InstallLocation::content, {}, false},
        ModsCase{
            "Content", "[mods]\nInstallTo = \"Content\"\n", InstallLocation::content, {}, false},
        ModsCase{"Both",
                 "[mods]\nSwitchedOff = ['b', 'a']\nInstallTo = 'Documents'\n",
                 InstallLocation::documents_mods,
                 {"b", "a"},
                 false},
        ModsCase{"UnknownPlace",
                 "[mods]\nInstallTo = \"documents\"\n",
                 InstallLocation::content,
                 {},
                 true},
        ModsCase{"NotAList", "[mods]\nSwitchedOff = \"a\"\n", InstallLocation::content, {}, true},
        ModsCase{
            "NotNames", "[mods]\nSwitchedOff = [\"a\", 1]\n", InstallLocation::content, {}, true},
        ModsCase{"ModsNotATable", "mods = 1\n", InstallLocation::content, {}, true}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

}  // namespace
}  // namespace ferrowind
