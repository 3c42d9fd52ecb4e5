#include "manager/mods/manifest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "manager/console/ledger.h"
#include "manager/mods/game_layout.h"
#include "platform/paths.h"
#include "platform/toml.h"
#include "tests/support/ledger_lines.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace ferrowind {
namespace {

using testing_support::ledger_lines;

const std::string REBUILT = ledger_lines([](Ledger& l) { l.success("manifest.toml rebuilt."); });

// A game folder in a temp folder, with mods in its Content folder.
class Game {
 public:
  Game() : manifest_(folder_.path() / "Documents" / "manifest.toml") {
    fs::create_directories(manifest_.parent_path());
  }

  void add_mod(const std::string& folder, std::string_view descriptor) {
    folder_.write("KSA/Content/" + folder + "/mod.toml", descriptor);
  }
  void add_file(const std::string& relative, std::string_view bytes) {
    folder_.write("KSA/Content/" + relative, bytes);
  }

  // The Content folder's entries in the order the file system lists them.
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_.path() / "KSA" / "Content")) {
      names.push_back(platform::to_utf8(entry.path().filename()));
    }
    return names;
  }

  // Runs the rebuild and returns what it printed.
  std::string rebuild(const std::string& manifest_path) {
    std::ostringstream out;
    Ledger ledger(out);
    GamePaths paths{.game_folder = folder_.path() / "KSA",
                    .manifest_file = platform::to_path(manifest_path),
                    .loader_folder = {}};
    if (with_store_) {
      paths.switched_off = SwitchedOffStore{
          .load = [this](Ledger&) { return switched_off; },
          .save =
              [this](Ledger&, const SwitchedOffList& list) {
                switched_off = list;
                ++saves;
                return true;
              },
      };
    }
    rebuild_manifest(ledger, paths);
    return out.str();
  }

  // The switched-off list as the store holds it, and how often the rebuild saved it. Without
  // a store the paths carry none, as operations built without settings do.
  SwitchedOffList switched_off;
  int saves = 0;
  void use_store() { with_store_ = true; }
  std::string rebuild() { return rebuild(manifest_text()); }

  std::string manifest_text() const { return platform::to_utf8(manifest_); }
  const fs::path& manifest() const { return manifest_; }
  std::string manifest_bytes() const { return folder_.read(manifest_); }
  const testing_support::TempFolder& folder() const { return folder_; }

  // The manifest read back: each entry's id, after checking that it holds exactly `id` and
  // `enabled = true`, in that order.
  std::vector<std::string> ids() const {
    const auto document = platform::parse_toml(manifest_bytes());
    EXPECT_TRUE(document.ok()) << document.reason();
    if (!document.ok()) return {};
    EXPECT_EQ(document->size(), 1u);
    const platform::TomlValue* mods = platform::find(*document, "mods");
    EXPECT_NE(mods, nullptr);
    if (mods == nullptr || mods->get_if<platform::TomlArray>() == nullptr) return {};
    std::vector<std::string> ids;
    for (const platform::TomlValue& entry : *mods->get_if<platform::TomlArray>()) {
      const auto* table = entry.get_if<platform::TomlTable>();
      EXPECT_NE(table, nullptr);
      if (table == nullptr) continue;
      EXPECT_EQ(table->size(), 2u);
      EXPECT_EQ((*table)[0].first, "id");
      EXPECT_EQ((*table)[1].first, "enabled");
      const bool* enabled = platform::find(*table, "enabled")->get_if<bool>();
      EXPECT_TRUE(enabled != nullptr && *enabled);
      const std::string* id = platform::find(*table, "id")->get_if<std::string>();
      ids.push_back(id != nullptr ? *id : "<not a string>");
    }
    return ids;
  }

  // The manifest read back as (id, enabled) pairs; every entry has a boolean `enabled`.
  std::vector<std::pair<std::string, bool>> switches() const {
    std::string failure;
    std::ostringstream out;
    Ledger ledger(out);
    const auto entries = parse_manifest(ledger, manifest_bytes(), failure);
    EXPECT_TRUE(entries.has_value()) << failure;
    EXPECT_EQ(out.str(), "");
    std::vector<std::pair<std::string, bool>> pairs;
    for (const ManifestEntry& entry : entries.value_or(std::vector<ManifestEntry>{})) {
      pairs.emplace_back(entry.id, entry.enabled);
    }
    return pairs;
  }
  std::string backup_bytes() const {
    return folder_.read(platform::to_path(manifest_text() + ".bak"));
  }
  bool has_backup() const { return fs::exists(platform::to_path(manifest_text() + ".bak")); }

 private:
  testing_support::TempFolder folder_;
  fs::path manifest_;
  bool with_store_ = false;
};

TEST(RebuildManifest, CoreFolderFirstThenListingOrder) {
  for (const std::string core_folder : {"Core", "CORE", "core"}) {
    SCOPED_TRACE(core_folder);
    Game game;
    game.add_mod("ModB", "name = \"B\"");
    game.add_mod(core_folder, "name = \"Core\"");
    game.add_mod("ModA", "name = \"A\"");

    // The game knows a mod by its folder name, so that is the id, not the descriptor's name.
    std::vector<std::string> expected = {core_folder};
    for (const std::string& folder : game.listing()) {
      if (folder == "ModA" || folder == "ModB") expected.push_back(folder);
    }
    EXPECT_EQ(game.rebuild(), REBUILT);
    EXPECT_EQ(game.ids(), expected);
  }
}

TEST(RebuildManifest, WritesArrayOfTablesSectionsWithIdThenEnabled) {
  Game game;
  game.add_mod("Core", "name = \"Core\"");
  EXPECT_EQ(game.rebuild(), REBUILT);
  EXPECT_EQ(game.manifest_bytes(), "[[mods]]\nid = \"Core\"\nenabled = true\n");

#ifdef _WIN32  // Windows folder names hold neither backslashes nor double quotes
  const std::string folder = "Bob's Mod caf\xC3\xA9";
  const std::string quoted = "\"Bob's Mod caf\xC3\xA9\"";
#else
  const std::string folder = "Bob\\s \"Mod\" caf\xC3\xA9";
  const std::string quoted = "\"Bob\\\\s \\\"Mod\\\" caf\xC3\xA9\"";
#endif
  game.add_mod(folder, "name = 'Other'");
  EXPECT_EQ(game.rebuild(), REBUILT);
  EXPECT_EQ(game.manifest_bytes(),
            "[[mods]]\nid = \"Core\"\nenabled = true\n\n"
            "[[mods]]\nid = " +
                quoted + "\nenabled = true\n");
  EXPECT_EQ(game.ids(), (std::vector<std::string>{"Core", folder}));
}

TEST(RebuildManifest, SkipsWhatIsNotANamedModSilently) {
  Game game;
  game.add_mod("One", "\xEF\xBB\xBFname = \"Same\"\r\n");
  game.add_mod("Two", "name = \"Same\"");
  game.add_mod("NoName", "version = \"1\"");
  game.add_mod("EmptyName", "name = \"\"");
  game.add_file("readme.txt", "not a mod");
  game.add_file("NoDescriptor/other.toml", "name = \"X\"");

  EXPECT_EQ(game.rebuild(), REBUILT);
  std::vector<std::string> expected;
  for (const std::string& folder : game.listing()) {
    if (folder == "One" || folder == "Two") expected.push_back(folder);
  }
  EXPECT_EQ(game.ids(), expected);
  // Reading the names cleaned the descriptors on the way.
  EXPECT_EQ(game.folder().read("KSA/Content/One/mod.toml"), "name = \"Same\"");
  EXPECT_EQ(game.folder().read("KSA/Content/NoName/mod.toml"), "version = \"1\"");
}

TEST(RebuildManifest, ADescriptorThatFailsIsReportedAndLeftOut) {
  Game game;
  game.add_mod("Good", "name = \"Good\"");
  game.add_mod("Latin1", "name = \"Caf\xE9\"");
  const std::string printed = game.rebuild();
  const std::string descriptor =
      platform::to_utf8(game.folder().path() / "KSA" / "Content" / "Latin1" / "mod.toml");
  EXPECT_EQ(printed, ledger_lines([&](Ledger& l) {
              l.error("Failed to decode " + descriptor +
                      ". It might not be a standard text format: 'utf-8' codec can't decode byte "
                      "0xe9 in position 11: invalid continuation byte");
              l.success("manifest.toml rebuilt.");
            }));
  EXPECT_EQ(game.ids(), (std::vector<std::string>{"Good"}));
}

TEST(RebuildManifest, OnlyTheLastListedCoreFolderGivesTheCoreEntry) {
  Game game;
  game.add_mod("core", "name = \"lower\"");
  game.add_mod("Core", "name = \"Upper\"");
  game.add_mod("Mod", "name = \"Mod\"");
  const std::vector<std::string> listing = game.listing();
  if (listing.size() != 3) GTEST_SKIP() << "folder names are not case-sensitive here";
  std::string last_core;
  for (const std::string& folder : listing) {
    if (folder == "core" || folder == "Core") last_core = folder;
  }
  EXPECT_EQ(game.rebuild(), REBUILT);
  EXPECT_EQ(game.ids(), (std::vector<std::string>{last_core, "Mod"}));
}

// The mods folder beside the manifest is the second mod location: its mods follow Content's,
// and a folder name Content holds already is listed once, Content's, with a warning.
TEST(RebuildManifest, ModsFolderBesideTheManifestFollowsContent) {
  Game game;
  game.add_mod("Core", "name = \"Core\"");
  game.add_mod("InContent", "name = \"Content mod\"");
  game.add_mod("Both", "name = \"Both in Content\"");
  game.folder().write("Documents/mods/Extra/mod.toml", "name = \"Extra by Someone\"");
  game.folder().write("Documents/mods/both/mod.toml", "name = \"Both in mods\"");
  game.folder().write("Documents/mods/Unnamed/mod.toml", "version = \"1\"");

  std::vector<std::string> content_ids;
  for (const std::string& folder : game.listing()) {
    if (folder != "Core") content_ids.push_back(folder);
  }
  std::vector<std::string> expected = {"Core"};
  expected.insert(expected.end(), content_ids.begin(), content_ids.end());
  expected.push_back("Extra");

  const std::string mods_folder = platform::to_utf8(game.folder().path() / "Documents" / "mods");
  EXPECT_EQ(game.rebuild(), ledger_lines([&](Ledger& l) {
              l.warning("Mod folder both is both in Content and in " + mods_folder +
                        "; the manifest lists the one in Content.");
              l.success("manifest.toml rebuilt.");
            }));
  EXPECT_EQ(game.ids(), expected);
}

TEST(RebuildManifest, EmptyContentGivesAnEmptyArray) {
  Game game;
  fs::create_directories(game.folder().path() / "KSA" / "Content");
  game.folder().write("Documents/manifest.toml", "[[mods]]\nid = \"Old\"\nenabled = false\n");
  EXPECT_EQ(game.rebuild(), REBUILT);
  EXPECT_EQ(game.manifest_bytes(), "mods = []\n");
  EXPECT_EQ(game.ids(), std::vector<std::string>{});
}

TEST(RebuildManifest, NoContentFolderLeavesTheManifestAlone) {
  Game game;
  fs::create_directories(game.folder().path() / "KSA");
  const std::string old = "[[mods]]\nid = \"Old\"\nenabled = false\n";
  game.folder().write("Documents/manifest.toml", old);
  EXPECT_EQ(game.rebuild(), ledger_lines([](Ledger& l) { l.error("No Content folder found."); }));
  EXPECT_EQ(game.manifest_bytes(), old);

  // A plain file named Content is no Content folder either.
  game.folder().write("KSA/Content", "");
  EXPECT_EQ(game.rebuild(), ledger_lines([](Ledger& l) { l.error("No Content folder found."); }));
  EXPECT_EQ(game.manifest_bytes(), old);
}

TEST(RebuildManifest, ReportsAManifestThatCannotBeWritten) {
  Game game;
  game.add_mod("Core", "name = \"Core\"");

  EXPECT_EQ(game.rebuild(""), ledger_lines([](Ledger& l) {
              l.error("Failed to write manifest.toml: the manifest path is not set.");
            }));

  const std::string old = "mods = []\n";
  game.folder().write("Documents/manifest.toml", old);
  fs::permissions(game.manifest(), fs::perms::owner_read);
  EXPECT_EQ(game.rebuild(), ledger_lines([&](Ledger& l) {
              l.error("Failed to write manifest " + game.manifest_text() + ": Permission denied");
            }));
  EXPECT_EQ(game.manifest_bytes(), old);

  const std::string nowhere = platform::to_utf8(game.folder().path() / "Missing" / "manifest.toml");
  // The system's reason ends the line; everything before it is fixed.
  const std::string line =
      ledger_lines([&](Ledger& l) { l.error("Failed to write manifest " + nowhere + ": |"); });
  const std::string printed = game.rebuild(nowhere);
  EXPECT_EQ(printed.substr(0, line.find('|')), line.substr(0, line.find('|')));
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
  EXPECT_FALSE(fs::exists(game.folder().path() / "Missing"));
}

TEST(RebuildManifest, LeavesCleanDescriptorsUntouched) {
  Game game;
  for (int i = 0; i < 50; ++i) game.add_mod("Mod" + std::to_string(i), "name = \"M\"");
  // Whole seconds: MinGW's standard library sets file times to the second.
  const fs::file_time_type long_ago = std::chrono::floor<std::chrono::seconds>(
      fs::file_time_type::clock::now() - std::chrono::hours(24 * 365));
  for (int i = 0; i < 50; ++i) {
    fs::last_write_time(
        game.folder().path() / "KSA/Content" / ("Mod" + std::to_string(i)) / "mod.toml", long_ago);
  }
  EXPECT_EQ(game.rebuild(), REBUILT);
  EXPECT_EQ(game.ids().size(), 50u);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(fs::last_write_time(game.folder().path() / "KSA/Content" /
                                  ("Mod" + std::to_string(i)) / "mod.toml"),
              long_ago);
  }
}

// The switched-off list holds folder names and switches exactly those mods off; the core folder
// is never written as disabled, and a folder that is not installed changes nothing. An older
// list's names become the folder of the one mod of that name (any letter case; failing that, of
// that folder name), and are stored so; a name several mods share, or none, stays as it is and
// switches nothing off, with a warning.
TEST(RebuildManifest, WritesSwitchedOffModsAsDisabled) {
  struct Case {
    SwitchedOffList switched_off;
    std::vector<std::string> off;  // the folders written as disabled
    SwitchedOffList stored;        // the list afterwards
    std::vector<std::string> warnings;
  };
  std::string twins;  // in listing order
  {
    Game listed;
    listed.add_mod("TwinOne", "");
    listed.add_mod("TwinTwo", "");
    for (const std::string& folder : listed.listing())
      twins += (twins.empty() ? "" : ", ") + folder;
  }
  const std::string several = "' on the switched-off list names several mods (in the folders " +
                              twins + "); it is kept as it is and switches none of them off.";
  const std::string none =
      "' on the switched-off list names no installed mod; it is kept as it is and switches "
      "nothing off.";
  const std::vector<Case> cases = {
      {{}, {}, {}, {}},
      {{{"AlphaFolder"}, {}}, {"AlphaFolder"}, {{"AlphaFolder"}, {}}, {}},
      {{{"alphafolder", "Gone", "Core"}, {}}, {}, {{"alphafolder", "Gone", "Core"}, {}}, {}},
      {{{}, {"alpha MOD"}}, {"AlphaFolder"}, {{"AlphaFolder"}, {}}, {}},
      // A name that is another mod's folder name means the mod of that name.
      {{{}, {"betafolder"}}, {"GammaFolder"}, {{"GammaFolder"}, {}}, {}},
      {{{}, {"ALPHAFOLDER"}}, {"AlphaFolder"}, {{"AlphaFolder"}, {}}, {}},
      {{{"AlphaFolder"}, {"Alpha Mod", "core"}}, {"AlphaFolder"}, {{"AlphaFolder"}, {}}, {}},
      {{{}, {"twin"}}, {}, {{}, {"twin"}}, {"'twin" + several}},
      {{{"TwinOne"}, {"Gone", "Twin"}},
       {"TwinOne"},
       {{"TwinOne"}, {"Gone", "Twin"}},
       {"'Gone" + none, "'Twin" + several}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.switched_off.folders) + " " +
                 ::testing::PrintToString(c.switched_off.names));
    Game game;
    game.add_mod("Core", "name = \"Core\"");
    game.add_mod("AlphaFolder", "name = \"Alpha Mod\"");
    game.add_mod("BetaFolder", "name = \"Beta Mod\"");
    game.add_mod("GammaFolder", "name = \"BetaFolder\"");
    game.add_mod("TwinOne", "name = \"Twin\"");
    game.add_mod("TwinTwo", "name = \"Twin\"");
    game.use_store();
    game.switched_off = c.switched_off;
    EXPECT_EQ(game.rebuild(), ledger_lines([&](Ledger& l) {
                for (const std::string& warning : c.warnings) l.warning(warning);
                l.success("manifest.toml rebuilt.");
              }));

    for (const auto& [id, enabled] : game.switches()) {
      const bool off = std::find(c.off.begin(), c.off.end(), id) != c.off.end();
      EXPECT_EQ(enabled, !off) << id;
    }
    EXPECT_EQ(game.switches().size(), 6u);
    EXPECT_EQ(game.switched_off, c.stored);
    EXPECT_EQ(game.saves, c.stored == c.switched_off ? 0 : 1);
  }

  Game game;
  game.add_mod("Solo", "name = \"Solo\"");
  game.use_store();
  game.switched_off = {{"Solo"}, {}};
  EXPECT_EQ(game.rebuild(), REBUILT);
  EXPECT_EQ(game.manifest_bytes(), "[[mods]]\nid = \"Solo\"\nenabled = false\n");
}

// The manifest as the game reads it: an entry without `enabled` is enabled, one whose `enabled`
// is not a boolean is enabled and reported once, the core is always enabled, and an entry
// without a string id names nothing.
TEST(ParseManifest, ReadsEntriesAsTheGameDoes) {
  std::ostringstream out;
  Ledger ledger(out);
  std::string failure;
  const auto entries = parse_manifest(ledger,
                                      "[[mods]]\nid = \"core\"\nenabled = false\n"
                                      "[[mods]]\nid = \"NoSwitch\"\n"
                                      "[[mods]]\nid = \"Text\"\nenabled = \"false\"\n"
                                      "[[mods]]\nid = \"Number\"\nenabled = 0\n"
                                      "[[mods]]\nid = \"Off\"\nenabled = false\n"
                                      "[[mods]]\nid = 5\nenabled = false\n"
                                      "[[mods]]\nenabled = false\n",
                                      failure);
  ASSERT_TRUE(entries.has_value()) << failure;
  std::vector<std::pair<std::string, bool>> read;
  for (const ManifestEntry& entry : *entries) read.emplace_back(entry.id, entry.enabled);
  EXPECT_EQ(
      read,
      (std::vector<std::pair<std::string, bool>>{
          {"core", true}, {"NoSwitch", true}, {"Text", true}, {"Number", true}, {"Off", false}}));
  EXPECT_EQ(out.str(), ledger_lines([](Ledger& l) {
              l.warning(
                  "The manifest's entry for Text has an 'enabled' that is not true or "
                  "false (found str); it counts as enabled.");
              l.warning(
                  "The manifest's entry for Number has an 'enabled' that is not true or "
                  "false (found int); it counts as enabled.");
            }));

  for (const std::string text : {"[[mods]\n", "mods = 5\n"}) {
    EXPECT_FALSE(parse_manifest(ledger, text, failure).has_value()) << text;
  }
}

#ifndef _WIN32
// A folder name that is not UTF-8 (Linux allows any bytes) cannot be an id: it is left out with a
// warning, never written as something else.
TEST(RebuildManifest, LeavesOutAFolderWhoseNameIsNotUtf8) {
  Game game;
  game.add_mod("Good", "name = \"Good\"");
  game.add_mod("Caf\xE9", "name = \"Cafe\"");
  EXPECT_EQ(game.rebuild(), ledger_lines([](Ledger& l) {
              l.warning(
                  "Mod folder Caf\\xe9 is not named in UTF-8, so no manifest entry can name "
                  "it; the game cannot load it either. Rename the folder.");
              l.success("manifest.toml rebuilt.");
            }));
  EXPECT_EQ(game.ids(), (std::vector<std::string>{"Good"}));
}
#endif

// What the previous manifest switched off joins the list before it is rewritten, and it is kept
// as the backup.
TEST(RebuildManifest, KeepsWhatThePreviousManifestSwitchedOff) {
  Game game;
  game.add_mod("Core", "name = \"Core\"");
  game.add_mod("AlphaFolder", "name = \"Alpha Mod\"");
  game.add_mod("BetaFolder", "name = \"Beta Mod\"");
  game.add_mod("GammaFolder", "name = \"Gamma\"");
  const std::string previous =
      "# edited by hand\n"
      "[[mods]]\nid = \"core\"\nenabled = false\n\n"
      "[[mods]]\nid = \"alphafolder\"\nenabled = false\n\n"
      "[[mods]]\nid = \"BetaFolder\"\nenabled = \"no\"\n\n"
      "[[mods]]\nid = \"GammaFolder\"\nenabled = false\n\n"
      "[[mods]]\nid = \"Uninstalled\"\nenabled = false\n\n"
      "[[mods]]\nid = \"NoSwitch\"\n";
  game.folder().write("Documents/manifest.toml", previous);
  game.use_store();
  game.switched_off = {{"GammaFolder", "Elsewhere"}, {}};

  EXPECT_EQ(game.rebuild(), ledger_lines([](Ledger& l) {
              l.warning(
                  "The manifest's entry for BetaFolder has an 'enabled' that is not true or "
                  "false (found str); it counts as enabled.");
              l.info("Kept 'Alpha Mod' switched off as the manifest had it.");
              l.success("manifest.toml rebuilt.");
            }));
  EXPECT_EQ(game.backup_bytes(), previous);
  EXPECT_EQ(game.saves, 1);
  EXPECT_EQ(game.switched_off, (SwitchedOffList{{"GammaFolder", "Elsewhere", "AlphaFolder"}, {}}));
  for (const auto& [id, enabled] : game.switches()) {
    EXPECT_EQ(enabled, id == "Core" || id == "BetaFolder") << id;
  }
  EXPECT_EQ(game.switches().size(), 4u);

  // The next rebuild finds nothing new, and the backup is the manifest it replaced.
  const std::string rebuilt = game.manifest_bytes();
  EXPECT_EQ(game.rebuild(), REBUILT);
  EXPECT_EQ(game.saves, 1);
  EXPECT_EQ(game.backup_bytes(), rebuilt);
  EXPECT_EQ(game.manifest_bytes(), rebuilt);
}

TEST(RebuildManifest, APreviousManifestThatIsNoTomlIsBackedUpAndReplaced) {
  for (const std::string previous :
       {"[[mods]\nid = \"A\"\nenabled = false\n", "mods = \"AlphaFolder\"\n"}) {
    SCOPED_TRACE(previous);
    Game game;
    game.add_mod("AlphaFolder", "name = \"Alpha Mod\"");
    game.folder().write("Documents/manifest.toml", previous);
    game.use_store();
    const std::string printed = game.rebuild();
    const std::string backup = game.manifest_text() + ".bak";
    const std::string head = ledger_lines([&](Ledger& l) {
      l.warning("Failed to read the switched-off mods of manifest " + game.manifest_text() + ": |");
    });
    EXPECT_EQ(printed.substr(0, head.find('|')), head.substr(0, head.find('|')));
    EXPECT_NE(printed.find(". Its old content is kept in " + backup + "."), std::string::npos)
        << printed;
    EXPECT_TRUE(printed.ends_with(REBUILT)) << printed;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 2) << printed;
    EXPECT_EQ(game.backup_bytes(), previous);
    EXPECT_EQ(game.saves, 0);
    EXPECT_EQ(game.switches(), (std::vector<std::pair<std::string, bool>>{{"AlphaFolder", true}}));
  }
}

// A manifest that cannot be backed up is not replaced.
TEST(RebuildManifest, LeavesTheManifestAloneWhenTheBackupFails) {
  Game game;
  game.add_mod("AlphaFolder", "name = \"Alpha Mod\"");
  const std::string previous = "[[mods]]\nid = \"AlphaFolder\"\nenabled = false\n";
  game.folder().write("Documents/manifest.toml", previous);
  fs::create_directories(platform::to_path(game.manifest_text() + ".bak"));
  game.use_store();
  const std::string printed = game.rebuild();
  const std::string head = ledger_lines([&](Ledger& l) {
    l.error("Failed to back up manifest " + game.manifest_text() + " to " + game.manifest_text() +
            ".bak: |");
  });
  EXPECT_EQ(printed.substr(0, head.find('|')), head.substr(0, head.find('|')));
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
  EXPECT_EQ(game.manifest_bytes(), previous);
  EXPECT_EQ(game.saves, 0);
}

// Without a previous manifest nothing is backed up.
TEST(RebuildManifest, NoPreviousManifestNoBackup) {
  Game game;
  game.add_mod("AlphaFolder", "name = \"Alpha Mod\"");
  EXPECT_EQ(game.rebuild(), REBUILT);
  EXPECT_FALSE(game.has_backup());
  EXPECT_EQ(game.rebuild(), REBUILT);
  EXPECT_TRUE(game.has_backup());
}

}  // namespace
}  // namespace ferrowind
