#include "manager/mods/mod_list_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manager/mods/install_records.h"
#include "manager/mods/manifest.h"

namespace ferrowind {
namespace {

InstalledMod installed(const std::string& folder, std::optional<std::string> version = "1.0") {
  InstalledMod mod;
  mod.folder = "/game/Content/" + folder;
  mod.folder_name = folder;
  mod.is_core = folder == "Core";
  mod.name = folder + " Name";
  mod.version = std::move(version);
  return mod;
}

ModListEntry listed(const std::string& folder, bool enabled = true,
                    std::optional<std::string> version = "1.0", bool source = true) {
  ModListEntry entry;
  entry.folder = folder;
  entry.name = folder + " Name";
  entry.version = std::move(version);
  entry.enabled = enabled;
  if (source) entry.link = "https://example.test/" + folder + ".zip";
  return entry;
}

// The game of these tests: the core, On (enabled), Off (on the switched-off list), Gone (disabled
// in the manifest only) and Extra, which no list names.
ModsState game() {
  ModsState state;
  state.mods = {installed("Core"), installed("On"), installed("Off"), installed("Gone", "2.0"),
                installed("Extra", std::nullopt)};
  state.switched_off.folders = {"Off"};
  state.manifest_entries = std::vector<ManifestEntry>{{"Gone", false}};
  return state;
}

TEST(ModListPlanTest, EachListedModGetsTheStepThatMatchesIt) {
  struct Case {
    ModListEntry entry;
    ImportAction action;
    std::string installed_folder;
  };
  const std::vector<Case> cases{
      {listed("Missing"), ImportAction::fetch, ""},
      {listed("Missing", true, "1.0", false), ImportAction::unavailable, ""},
      {listed("On"), ImportAction::keep, "On"},
      {listed("on"), ImportAction::keep, "On"},  // folder in another letter case
      {listed("On", false), ImportAction::switch_off, "On"},
      {listed("Off", true), ImportAction::switch_on, "Off"},
      {listed("Off", false), ImportAction::keep, "Off"},
      {listed("Gone", true, "2.0"), ImportAction::switch_on, "Gone"},  // the manifest's choice
      {listed("On", true, "1.1"), ImportAction::replace, "On"},
      {listed("On", true, "1.1", false), ImportAction::unavailable, "On"},
      {listed("On", true, std::nullopt), ImportAction::keep, "On"},  // no version: not compared
      {listed("Extra", true, "1.0"), ImportAction::replace, "Extra"},
  };
  const ModsState state = game();
  for (const Case& one : cases) {
    const auto steps = plan_import(ModList{.created = "", .mods = {one.entry}}, state, false);
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front().action, one.action) << one.entry.folder;
    EXPECT_EQ(steps.front().installed_folder, one.installed_folder) << one.entry.folder;
    EXPECT_TRUE(steps.front().listed);
  }
}

TEST(ModListPlanTest, ModsTheListDoesNotNameAreLeftAloneUnlessExact) {
  const ModsState state = game();
  const ModList list{.created = "", .mods = {listed("On")}};
  for (const bool exact : {false, true}) {
    const auto steps = plan_import(list, state, exact);
    // On is listed; Off, Gone and Extra are not; the core never appears.
    ASSERT_EQ(steps.size(), 4u);
    for (std::size_t i = 1; i < steps.size(); ++i) {
      EXPECT_FALSE(steps[i].listed);
      EXPECT_NE(steps[i].installed_folder, "Core");
      const bool off_already = steps[i].installed_folder != "Extra";
      const ImportAction expected =
          exact && !off_already ? ImportAction::switch_off : ImportAction::keep;
      EXPECT_EQ(steps[i].action, expected) << steps[i].installed_folder << " exact " << exact;
    }
  }
}

TEST(ModListPlanTest, TheGamesListNamesEachModsSourceFromTheRecords) {
  ModsState state = game();
  Records records;
  records.mods.push_back(ModRecord{.folder = "on",
                                   .spacedock_mod = 4074,
                                   .spacedock_version = 8001,
                                   .version = "1.0",
                                   .archive_sha256 = std::string(64, 'a'),
                                   .archive_size = 10,
                                   .files = {}});
  records.links.push_back(LinkRecord{.folder = "Off",
                                     .link = "https://example.test/off.zip",
                                     .archive_sha256 = std::string(64, 'b'),
                                     .archive_size = 20});
  const ModList list = mod_list_of(state, records);
  ASSERT_EQ(list.mods.size(), 4u);  // the core left out
  EXPECT_EQ(list.mods[0].folder, "On");
  EXPECT_EQ(list.mods[0].spacedock, 4074);
  EXPECT_EQ(list.mods[0].spacedock_version, 8001);
  EXPECT_EQ(list.mods[0].size, 10u);
  EXPECT_FALSE(list.mods[0].link);
  EXPECT_TRUE(list.mods[0].enabled);
  EXPECT_EQ(list.mods[1].link, "https://example.test/off.zip");
  EXPECT_EQ(list.mods[1].sha256, std::string(64, 'b'));
  EXPECT_FALSE(list.mods[1].enabled);
  EXPECT_FALSE(list.mods[2].enabled);  // disabled in the manifest
  EXPECT_FALSE(list.mods[3].has_source());
  EXPECT_FALSE(list.mods[3].version);
  EXPECT_EQ(list.mods[3].name, "Extra Name");
  // Matching its own game, the list plans nothing.
  for (const ImportStep& step : plan_import(list, state, true)) {
    EXPECT_EQ(step.action, ImportAction::keep) << step.entry.folder;
  }
}

}  // namespace
}  // namespace ferrowind
