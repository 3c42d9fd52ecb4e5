// The import of a mod list: one plan, one question, then each missing mod as one change of its
// own (a failure leaves that mod's folder as it was and the others go on), and one pass that
// sets the switches of every mod that is there by then.
#include "manager/spacedock/mod_list_import.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "manager/console/ask.h"
#include "manager/console/ledger.h"
#include "manager/mods/game_layout.h"
#include "manager/mods/link_install.h"
#include "manager/mods/manifest.h"
#include "manager/mods/mod_list.h"
#include "manager/mods/mod_list_plan.h"
#include "manager/mods/switched_off.h"
#include "manager/spacedock/mod_get.h"
#include "manager/spacedock/spacedock_install.h"
#include "platform/unicode.h"

namespace ferrowind {
namespace {

std::string shown_mod(const ModListEntry& entry) {
  return platform::printable(entry.name) + " (" + platform::printable(entry.folder) + ")";
}

std::string shown_source(const ModListEntry& entry) {
  if (entry.link) return platform::printable(*entry.link);
  return "SpaceDock (mod " + std::to_string(entry.spacedock.value_or(0)) + ", version " +
         std::to_string(entry.spacedock_version.value_or(0)) + ")";
}

void report_problems(Ledger& ledger, const std::vector<ModListProblem>& problems) {
  for (const ModListProblem& problem : problems) {
    std::string where = "Mod list";
    if (problem.entry > 0) where += " entry " + std::to_string(problem.entry);
    if (!problem.folder.empty()) where += " (" + platform::printable(problem.folder) + ")";
    ledger.error(where + ": " + platform::printable(problem.reason));
  }
}

Ledger::Entries plan_lines(const std::vector<ImportStep>& steps) {
  Ledger::Entries lines;
  for (const ImportStep& step : steps) {
    const std::string mod = shown_mod(step.entry);
    const std::string version =
        step.entry.version ? " " + platform::printable(*step.entry.version) : "";
    const std::string note = platform::printable(step.note);
    switch (step.action) {
      case ImportAction::fetch:
        lines.emplace_back("Fetch", mod + version + " from " + shown_source(step.entry));
        break;
      case ImportAction::replace:
        lines.emplace_back("Replace", mod + ": " + note + ", from " + shown_source(step.entry));
        break;
      case ImportAction::switch_on:
        lines.emplace_back("Switch on", mod);
        break;
      case ImportAction::switch_off:
        lines.emplace_back("Switch off", mod + (step.listed ? "" : ", not in the list"));
        break;
      case ImportAction::keep:
        if (step.listed) {
          lines.emplace_back("Keep", mod);
        } else {
          lines.emplace_back("Leave alone", mod + ", not in the list");
        }
        break;
      case ImportAction::unavailable:
        lines.emplace_back("Cannot do", mod + ": " + note);
        break;
    }
  }
  return lines;
}

bool changes_something(const ImportStep& step) {
  return step.action != ImportAction::keep && step.action != ImportAction::unavailable;
}

ArchiveExpectation expectation(const ModListEntry& entry) {
  return ArchiveExpectation{.sha256 = entry.sha256, .size = entry.size};
}

// The mods folder a replaced mod is installed in; empty for a mod that is not installed.
std::filesystem::path folder_holding(const ModsState& state, const std::string& folder_name) {
  for (const InstalledMod& mod : state.mods) {
    if (mod.folder_name == folder_name) return mod.folder.parent_path();
  }
  return {};
}

// Installs the listed version of one mod; false after an error line.
bool install_listed(Ledger& ledger, SpaceDock& asked, const GamePaths& paths,
                    const ModsState& state, const ImportStep& step) {
  const ModListEntry& entry = step.entry;
  if (entry.link) {
    std::filesystem::path target = folder_holding(state, step.installed_folder);
    if (target.empty()) {
      const auto ready = ready_install_folder(ledger, paths);
      if (!ready) return false;
      target = *ready;
    }
    const auto installed = install_link_archive(ledger, asked.tls, paths, target, *entry.link,
                                                expectation(entry), entry.folder);
    if (!installed) return false;
    ledger.success("Installed " + shown_mod(entry));
    return installed->recorded;
  }
  const std::string fail_head = "Could not get " + shown_mod(entry) + " from SpaceDock: ";
  auto mod = find_mod(asked, std::to_string(*entry.spacedock));
  if (!mod) {
    ledger.error(fail_head + platform::printable(mod.reason()));
    return false;
  }
  const auto version =
      std::find_if(mod->versions.begin(), mod->versions.end(),
                   [&](const SpaceDockVersion& one) { return one.id == entry.spacedock_version; });
  if (version == mod->versions.end()) {
    ledger.error(fail_head + platform::printable(mod->name) + " has no version with the id " +
                 std::to_string(*entry.spacedock_version));
    return false;
  }
  const auto installed = install_spacedock_version(ledger, asked, paths, *mod, *version,
                                                   expectation(entry), entry.folder);
  if (!installed) return false;
  ledger.success("Installed " + shown_version(*mod, *version));
  return installed->recorded;
}

// Sets the switches the plan asks for on the mods there now, and rebuilds the manifest. The
// folders of `failed` steps are left as they are. False after an error line.
bool set_switches(Ledger& ledger, const GamePaths& paths, const std::vector<ImportStep>& steps,
                  const std::vector<std::string>& failed, bool& all_done) {
  auto state = read_mods_state(ledger, paths);
  if (!state) return false;
  std::vector<std::string> switched_on;
  for (const ImportStep& step : steps) {
    // A mod the list does not name keeps its switch unless it is to be switched off; a listed
    // mod that is neither installed nor fetched has none.
    if (!step.listed && step.action != ImportAction::switch_off) continue;
    if (step.installed_folder.empty() && step.action != ImportAction::fetch) continue;
    if (std::find(failed.begin(), failed.end(), step.entry.folder) != failed.end()) continue;
    const bool on = step.listed && step.entry.enabled;
    const std::string folder =
        step.installed_folder.empty() ? step.entry.folder : step.installed_folder;
    const auto mod = std::find_if(state->mods.begin(), state->mods.end(), [&](const auto& one) {
      return !one.is_core && one.folder_name == folder;
    });
    if (mod == state->mods.end()) {
      ledger.error("Could not switch " + shown_mod(step.entry) + ": it is not installed");
      all_done = false;
      continue;
    }
    if (state->is_off(*mod) == !on) continue;
    if (on) {
      switch_on(state->switched_off, *mod);
      switched_on.push_back(mod->folder_name);
    } else {
      switch_off(state->switched_off, *mod);
    }
    ledger.success((on ? "Switched on " : "Switched off ") + platform::printable(mod->name));
  }
  if (!store_switched_off(ledger, paths, *state)) return false;
  return write_manifest(ledger, paths, *state, switched_on);
}

}  // namespace

bool import_mod_list(Ledger& ledger, const platform::TlsSettings& tls, const GamePaths& paths,
                     const ReadModList& list, std::string_view shown_file, bool exact) {
  report_problems(ledger, list.problems);
  bool all_done = list.problems.empty();
  // The plan only reads: nothing is written before the player agrees to it.
  const auto state = read_mods_state(ledger, paths, DescriptorCleaning::read_only);
  if (!state) return false;
  const std::vector<ImportStep> steps = plan_import(list.list, *state, exact);
  for (const ImportStep& step : steps) {
    if (step.action == ImportAction::unavailable) all_done = false;
  }

  ledger.heading("Plan for " + platform::printable(shown_file));
  if (steps.empty()) {
    ledger.info("The list names no mods and none are installed.");
  } else {
    ledger.block(plan_lines(steps));
  }
  if (std::none_of(steps.begin(), steps.end(), changes_something)) {
    ledger.info("Nothing to change.");
    return all_done;
  }
  if (!is_yes(ask("Make these changes? (y/n): "))) {
    ledger.info("Nothing was changed.");
    return all_done;
  }

  SpaceDock asked = spacedock(tls);
  std::vector<std::string> failed;
  for (const ImportStep& step : steps) {
    if (step.action != ImportAction::fetch && step.action != ImportAction::replace) continue;
    if (!install_listed(ledger, asked, paths, *state, step)) {
      failed.push_back(step.entry.folder);
      all_done = false;
    }
  }
  if (!set_switches(ledger, paths, steps, failed, all_done)) return false;
  if (all_done) {
    ledger.success("The game's mods now match the list.");
  } else {
    ledger.error("Not everything the list asks for could be done.");
  }
  return all_done;
}

}  // namespace ferrowind
