#include "manager/shell/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "manager/console/ledger.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "tests/support/ledger_lines.h"
#include "tests/support/temp_folder.h"

namespace ferrowind {
namespace {

using testing_support::error_line;
using testing_support::success_line;
using testing_support::TempFolder;
using testing_support::warning_line;

std::string native(std::string_view text) {
  return platform::to_native_line_ends(text);
}

// A Ledger line up to the '|' in it, where the failure's own reason begins.
std::string line_start(const std::string& line) {
  return line.substr(0, line.find('|'));
}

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
    EXPECT_TRUE(out.str().starts_with(line_start(error_line(std::string(c.error_prefix) + "|"))))
        << out.str();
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

// A settings file as a player or a later version may leave it.
const std::string EDITED =
    "# my settings\n"
    "[paths]\n"
    "ManifestPath = \"m\" # the game's\n"
    "GamePath = 'C:\\Games\\KSA'\n"
    "ModLoaderPath = \"L\"\n"
    "Later = true\n"
    "\n"
    "[window]\n"
    "Width = 80\n";

struct SaveCase {
  const char* name;
  std::string before;  // empty: no file at all
  SettingsChange change;
  std::string after;
};

SettingsChange with_switched_off(SwitchedOffList list) {
  SettingsChange change;
  change.switched_off = std::move(list);
  return change;
}

SettingsChange with_location(InstallLocation location) {
  SettingsChange change;
  change.install_location = location;
  return change;
}

class SaveSettings : public ::testing::TestWithParam<SaveCase> {};

// A save changes the settings it is given where they stand and keeps every other byte.
TEST_P(SaveSettings, ChangesOnlyWhatItIsGiven) {
  const SaveCase& c = GetParam();
  TempFolder folder;
  const auto config = folder.path() / "config.toml";
  if (!c.before.empty()) folder.write("config.toml", c.before);
  std::ostringstream out;
  Ledger ledger(out);

  EXPECT_TRUE(save_settings(ledger, config, c.change));

  EXPECT_EQ(folder.read(config), c.after);
  EXPECT_EQ(out.str(), "");
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "config.toml.bak"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveSettings,
    ::testing::Values(
        SaveCase{"AllPaths", EDITED,
                 all_paths_change({std::nullopt, "D:\\KSA \"José\"", std::nullopt}),
                 "# my settings\n"
                 "[paths]\n"
                 "ManifestPath = \"\" # the game's\n"
                 "GamePath = \"D:\\\\KSA \\\"José\\\"\"\n"
                 "ModLoaderPath = \"\"\n"
                 "Later = true\n"
                 "\n"
                 "[window]\n"
                 "Width = 80\n"},
        SaveCase{"SwitchedOffAdded", EDITED,
                 with_switched_off({{"Zeta", "alpha \"q\""}, {"Old Name"}}),
                 EDITED + "\n[mods]\nSwitchedOff = [\"Old Name\"]\n"
                          "SwitchedOffFolders = [\"Zeta\", \"alpha \\\"q\\\"\"]\n"},
        SaveCase{"SwitchedOffEmptiedAndDocuments",
                 "[paths]\r\nGamePath = \"g\"\r\n[mods] # mine\r\nSwitchedOffFolders = [\r\n"
                 "  \"A\", # off for now\r\n]\r\nSwitchedOff = [\"N\"]\r\nOther = 1\r\n",
                 [] {
                   SettingsChange change = with_switched_off({});
                   change.install_location = InstallLocation::documents_mods;
                   return change;
                 }(),
                 "[paths]\r\nGamePath = \"g\"\r\n[mods] # mine\r\nInstallTo = \"Documents\"\r\n"
                 "Other = 1\r\n"},
        SaveCase{"ContentIsTheDefaultAndLeftOut",
                 "[paths]\nGamePath = \"g\"\n[mods]\nInstallTo = \"Documents\" # for now\n",
                 with_location(InstallLocation::content), "[paths]\nGamePath = \"g\"\n[mods]\n"},
        SaveCase{"NothingChangedKeepsTheFile", EDITED, with_location(InstallLocation::content),
                 EDITED},
        SaveCase{"AMissingFileStartsFromTheDefaults", "",
                 with_location(InstallLocation::documents_mods),
                 native("[paths]\nManifestPath = \"\"\nGamePath = \"\"\nModLoaderPath = \"\"\n\n"
                        "[mods]\nInstallTo = \"Documents\"\n")}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(SavePaths, SaysSoAndTheSettingsLoadBack) {
  TempFolder folder;
  const auto config = folder.path() / "config.toml";
  folder.write("config.toml", EDITED);
  std::ostringstream out;
  Ledger ledger(out);

  SettingsChange change;
  change.game_path = "g";
  EXPECT_TRUE(save_paths(ledger, config, change));
  EXPECT_EQ(out.str(), success_line("Paths saved!"));
  const PathSettings loaded = load_paths(ledger, config);
  EXPECT_EQ(loaded.game_path, "g");
  EXPECT_EQ(loaded.manifest_path, "m");
  EXPECT_EQ(loaded.mod_loader_path, "L");
}

struct DamagedCase {
  const char* name;
  std::string before;
  SettingsChange change;
  std::string after;
  std::vector<std::string> warnings;  // after the one that says the file was kept
};

class SaveOverADamagedFile : public ::testing::TestWithParam<DamagedCase> {};

// A file that fails to load is kept as config.toml.bak before anything is saved over it; only
// what keeps it from loading becomes a comment, so every other setting survives.
TEST_P(SaveOverADamagedFile, KeepsItAndLosesNothing) {
  const DamagedCase& c = GetParam();
  TempFolder folder;
  const auto config = folder.path() / "config.toml";
  const auto kept = folder.path() / "config.toml.bak";
  folder.write("config.toml", c.before);
  std::ostringstream out;
  Ledger ledger(out);

  EXPECT_TRUE(save_settings(ledger, config, c.change));

  EXPECT_EQ(folder.read(kept), c.before);
  EXPECT_EQ(folder.read(config), c.after);
  const std::string shown = platform::to_utf8(config);
  std::string expected =
      warning_line(shown + " could not be read; it was kept as " + platform::to_utf8(kept) + ".");
  for (const std::string& warning : c.warnings) expected += warning_line(shown + warning);
  EXPECT_EQ(out.str(), expected);
  std::ostringstream quiet;
  Ledger reader(quiet);
  EXPECT_TRUE(read_settings(reader, config).has_value()) << quiet.str();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveOverADamagedFile,
    ::testing::Values(
        DamagedCase{"ABrokenLine",
                    "[paths]\nGamePath = \"g\"\nBroken =\n[mods]\nSwitchedOffFolders = [\"A\"]\n",
                    with_location(InstallLocation::documents_mods),
                    "[paths]\nGamePath = \"g\"\n# Broken =\n[mods]\nInstallTo = \"Documents\"\n"
                    "SwitchedOffFolders = [\"A\"]\n",
                    {": Error while parsing key-value pair: expected value, saw '\\n' (line 3, "
                     "column 9); line 3 is now a comment."}},
        DamagedCase{"AValueOfTheWrongKind",
                    "[paths]\nGamePath = \"g\"\nModLoaderPath = 5\n[mods]\nSwitchedOff = 'a'\n",
                    with_location(InstallLocation::documents_mods),
                    "[paths]\nGamePath = \"g\"\n# ModLoaderPath = 5\n[mods]\n"
                    "InstallTo = \"Documents\"\n# SwitchedOff = 'a'\n",
                    {": value of ModLoaderPath is not a string; that setting is now a comment.",
                     ": value of SwitchedOff is not an array of strings; that setting is now a "
                     "comment."}}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// Where the change cannot be made in place, the old file is kept first and the file is written
// anew with every setting that could be read.
TEST(SaveSettings, WritesAnewWhereTheChangeCannotBeMadeInPlace) {
  TempFolder folder;
  const auto config = folder.path() / "config.toml";
  const std::string before =
      "paths = { GamePath = \"g\", ManifestPath = \"m\" }\n[mods]\nSwitchedOffFolders = [\"A\"]\n";
  folder.write("config.toml", before);
  std::ostringstream out;
  Ledger ledger(out);

  SettingsChange change;
  change.mod_loader_path = "L";
  EXPECT_TRUE(save_settings(ledger, config, change));

  EXPECT_EQ(folder.read(folder.path() / "config.toml.bak"), before);
  EXPECT_EQ(folder.read(config),
            native("[paths]\nManifestPath = \"m\"\nGamePath = \"g\"\nModLoaderPath = \"L\"\n\n"
                   "[mods]\nSwitchedOffFolders = [\"A\"]\n"));
  const std::string printed = out.str();
  EXPECT_TRUE(printed.starts_with(
      line_start(warning_line(platform::to_utf8(config) + " could not be changed in place (|"))))
      << printed;
  EXPECT_NE(printed.find("; it was kept as " + platform::to_utf8(config) + ".bak."),
            std::string::npos)
      << printed;
}

// A file that cannot be read, or kept, is never saved over.
TEST(SaveSettings, LeavesAFileItCannotReadOrKeep) {
  TempFolder folder;
  const auto config = folder.path() / "config.toml";
  std::filesystem::create_directories(config);
  std::ostringstream out;
  Ledger ledger(out);
  SettingsChange change;
  change.game_path = "g";
  EXPECT_FALSE(save_settings(ledger, config, change));
  EXPECT_TRUE(out.str().starts_with(
      line_start(error_line("Could not save settings to " + platform::to_utf8(config) + ": |"))))
      << out.str();
  EXPECT_TRUE(std::filesystem::is_directory(config));

  std::filesystem::remove(config);
  folder.write("config.toml", "Broken =\n");
  std::filesystem::create_directories(folder.path() / "config.toml.bak");
  std::ostringstream second_out;
  Ledger second(second_out);
  EXPECT_FALSE(save_settings(second, config, change));
  EXPECT_EQ(folder.read(config), "Broken =\n");
  EXPECT_NE(second_out.str().find("ERROR : Could not keep "), std::string::npos)
      << second_out.str();
}

struct ModsCase {
  const char* name;
  const char* text;
  InstallLocation location;
  SwitchedOffList switched_off;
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
                 "[mods]\nSwitchedOff = ['b', 'a']\nInstallTo = 'Documents'\n"
                 "SwitchedOffFolders = ['F']\n",
                 InstallLocation::documents_mods,
                 {{"F"}, {"b", "a"}},
                 false},
        ModsCase{"FoldersNotNames",
                 "[mods]\nSwitchedOffFolders = [\"a\", true]\n",
                 InstallLocation::content,
                 {},
                 true},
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
