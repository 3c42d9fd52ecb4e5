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
              [this](Ledger&, const std::vector<std::string>& names) {
                switched_off = names;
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
  std::vector<std::string> switched_off;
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

  // The manifest read back as (id, enabled) pairs.
  std::vector<std::pair<std::string, bool>> switches() const {
    std::string failure;
    const auto entries = parse_manifest(manifest_bytes(), failure);
    EXPECT_TRUE(entries.has_value()) << failure;
    std::vector<std::pair<std::string, bool>> pairs;
    for (const ManifestEntry& entry : entries.value_or(std::vector<ManifestEntry>{})) {
      EXPECT_TRUE(entry.enabled.has_value()) << entry.id;
      pairs.emplace_back(entry.id, entry.enabled.value_or(true));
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

// The switched-off list names a mod by its descriptor's name or its folder name, in any letter
// case; the core folder is never written as disabled, and an entry that names nothing installed
// changes nothing.
TEST(RebuildManifest, WritesSwitchedOffModsAsDisabled) {
  struct Case {
    std::vector<std::string> switched_off;
    std::vector<std::pair<std::string, bool>> expected;  // after Core, in the order A, B
  };
  const std::vector<Case> cases = {
      {{}, {{"AlphaFolder", true}, {"BetaFolder", true}}},
      {{"Alpha Mod"}, {{"AlphaFolder", false}, {"BetaFolder", true}}},
      {{"alpha MOD"}, {{"AlphaFolder", false}, {"BetaFolder", true}}},
      {{"betafolder"}, {{"AlphaFolder", true}, {"BetaFolder", false}}},
      {{"Beta", "Gone", "Alpha Mod"}, {{"AlphaFolder", false}, {"BetaFolder", true}}},
      {{"Core", "core", "Gone"}, {{"AlphaFolder", true}, {"BetaFolder", true}}},
      {{"BetaFolder", "ALPHAFOLDER"}, {{"AlphaFolder", false}, {"BetaFolder", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.switched_off));
    Game game;
    game.add_mod("Core", "name = \"Core\"");
    game.add_mod("AlphaFolder", "name = \"Alpha Mod\"");
    game.add_mod("BetaFolder", "name = \"Beta Mod\"");
    game.use_store();
    game.switched_off = c.switched_off;
    EXPECT_EQ(game.rebuild(), REBUILT);

    std::vector<std::pair<std::string, bool>> expected = {{"Core", true}};
    for (const std::string& folder : game.listing()) {
      for (const auto& pair : c.expected) {
        if (pair.first == folder) expected.push_back(pair);
      }
    }
    EXPECT_EQ(game.switches(), expected);
    // The list is only read: nothing was taken from the manifest, which did not exist.
    EXPECT_EQ(game.saves, 0);
    EXPECT_EQ(game.switched_off, c.switched_off);
  }

  Game game;
  game.add_mod("Solo", "name = \"Solo\"");
  game.use_store();
  game.switched_off = {"solo"};
  EXPECT_EQ(game.rebuild(), REBUILT);
  EXPECT_EQ(game.manifest_bytes(), "[[mods]]\nid = \"Solo\"\nenabled = false\n");
}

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
      "[[mods]]\nid = \"BetaFolder\"\nenabled = true\n\n"
      "[[mods]]\nid = \"GammaFolder\"\nenabled = false\n\n"
      "[[mods]]\nid = \"Uninstalled\"\nenabled = false\n\n"
      "[[mods]]\nid = \"NoSwitch\"\n";
  game.folder().write("Documents/manifest.toml", previous);
  game.use_store();
  game.switched_off = {"gamma", "Elsewhere"};

  EXPECT_EQ(game.rebuild(), ledger_lines([](Ledger& l) {
              l.info("Kept 'Alpha Mod' switched off as the manifest had it.");
              l.success("manifest.toml rebuilt.");
            }));
  EXPECT_EQ(game.backup_bytes(), previous);
  EXPECT_EQ(game.saves, 1);
  EXPECT_EQ(game.switched_off, (std::vector<std::string>{"gamma", "Elsewhere", "Alpha Mod"}));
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
