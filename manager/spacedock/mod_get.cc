// Finding the one mod an id or a name stands for, choosing its version and installing it, then
// the manifest and the dependency check as after any install. A name must be the whole name of
// exactly one of the game's mods: a part of one, or a name several mods share, is never guessed.
#include "manager/spacedock/mod_get.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "manager/console/ledger.h"
#include "manager/mods/dependency_check.h"
#include "manager/mods/manifest.h"
#include "manager/spacedock/spacedock_install.h"
#include "platform/unicode.h"

namespace ferrowind {
namespace {

// How many mods a reason lists at most.
constexpr std::size_t MAX_LISTED = 10;

bool is_id(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "Name by Author (id 12)", raw: reasons are escaped where they are printed.
std::string mod_label(const SpaceDockMod& mod) {
  std::string label = mod.name;
  if (!mod.author.empty()) label += " by " + mod.author;
  return label + " (id " + std::to_string(mod.id) + ")";
}

std::string mod_labels(const std::vector<SpaceDockMod>& mods) {
  std::string text;
  for (std::size_t i = 0; i < mods.size() && i < MAX_LISTED; ++i) {
    text += (i == 0 ? "" : ", ") + mod_label(mods[i]);
  }
  if (mods.size() > MAX_LISTED) {
    text += " and " + std::to_string(mods.size() - MAX_LISTED) + " more";
  }
  return text;
}

// The one mod of the game called `name`, in any letter case.
platform::Result<SpaceDockMod> find_mod_named(SpaceDock& spacedock, std::string_view name) {
  auto named = find_mods_named(spacedock, name);
  if (!named) return platform::Failure{named.reason()};
  const std::string game(GAME_NAME);
  if (named->exact.size() == 1) return std::move(named->exact.front());
  if (named->exact.size() > 1) {
    return platform::Failure{"several " + game + " mods are called " + std::string(name) + ": " +
                             mod_labels(named->exact) + "; name one by its id"};
  }
  std::string reason = "no " + game + " mod is called " + std::string(name);
  if (!named->similar.empty()) reason += " (found: " + mod_labels(named->similar) + ")";
  return platform::Failure{reason};
}

std::string folders_text(const std::vector<std::string>& folders) {
  if (folders.empty()) return "";
  std::string text = folders.size() == 1 ? " into folder " : " into folders ";
  for (std::size_t i = 0; i < folders.size(); ++i) {
    text += (i == 0 ? "" : ", ") + platform::printable(folders[i]);
  }
  return text;
}

// Installs one version and says so; absent after an error line when nothing was installed.
std::optional<InstalledVersion> install_and_say(Ledger& ledger, SpaceDock& spacedock,
                                                const GamePaths& paths, const SpaceDockMod& mod,
                                                const SpaceDockVersion& version) {
  auto installed = install_spacedock_version(ledger, spacedock, paths, mod, version);
  if (installed) {
    ledger.success("Installed " + shown_version(mod, version) + folders_text(installed->folders));
  }
  return installed;
}

// As after any install: the manifest, then the dependencies with their questions.
void after_installing(Ledger& ledger, SpaceDock& spacedock, const GamePaths& paths) {
  rebuild_manifest(ledger, paths);
  check_dependencies(ledger, spacedock.tls, paths);
}

}  // namespace

platform::Result<SpaceDockMod> find_mod(SpaceDock& spacedock, std::string_view id_or_name) {
  if (!is_id(id_or_name)) return find_mod_named(spacedock, id_or_name);
  std::int64_t id = 0;
  const auto [end, error] =
      std::from_chars(id_or_name.data(), id_or_name.data() + id_or_name.size(), id);
  if (error != std::errc() || id <= 0) {
    return platform::Failure{std::string(id_or_name) + " is not an id SpaceDock gives"};
  }
  auto game = find_game_id(spacedock);
  if (!game) return platform::Failure{game.reason()};
  auto mod = fetch_mod(spacedock, id);
  if (!mod) return platform::Failure{mod.reason()};
  if (mod->game_id != *game) {
    return platform::Failure{"the mod " + mod_label(*mod) + " is not a " + std::string(GAME_NAME) +
                             " mod"};
  }
  return mod;
}

platform::Result<SpaceDockVersion> chosen_version(const SpaceDockMod& mod,
                                                  const std::optional<std::string>& wanted) {
  if (!wanted) return default_version(mod);
  for (const SpaceDockVersion& version : mod.versions) {
    if (version.friendly_version == *wanted) return version;
  }
  std::string known;
  for (std::size_t i = 0; i < mod.versions.size() && i < MAX_LISTED; ++i) {
    known += (i == 0 ? "" : ", ") + mod.versions[i].friendly_version;
  }
  if (mod.versions.size() > MAX_LISTED) known += ", ...";
  return platform::Failure{mod.name + " has no version " + *wanted + " (its versions: " + known +
                           ")"};
}

bool get_mods(Ledger& ledger, const platform::TlsSettings& tls, const GamePaths& paths,
              const std::vector<std::string>& id_or_names,
              const std::optional<std::string>& wanted) {
  SpaceDock asked = spacedock(tls);
  bool all_installed = true;
  bool any_installed = false;
  for (const std::string& operand : id_or_names) {
    auto mod = find_mod(asked, operand);
    auto version = mod ? chosen_version(*mod, wanted)
                       : platform::Result<SpaceDockVersion>(platform::Failure{mod.reason()});
    if (!version) {
      ledger.error("Could not get " + platform::printable(operand) +
                   " from SpaceDock: " + platform::printable(version.reason()));
      all_installed = false;
      continue;
    }
    const auto installed = install_and_say(ledger, asked, paths, *mod, *version);
    any_installed = any_installed || installed.has_value();
    all_installed = all_installed && installed && installed->recorded;
  }
  if (any_installed) after_installing(ledger, asked, paths);
  return all_installed;
}

bool get_mod(Ledger& ledger, SpaceDock& spacedock, const GamePaths& paths,
             const SpaceDockMod& mod) {
  const auto installed = install_and_say(ledger, spacedock, paths, mod, default_version(mod));
  if (!installed) return false;
  after_installing(ledger, spacedock, paths);
  return installed->recorded;
}

NamedModSource spacedock_named_mods(const platform::TlsSettings& tls) {
  return [tls](const std::string& name) -> platform::Result<NamedModOffer> {
    SpaceDock asked = spacedock(tls);
    auto mod = find_mod_named(asked, name);
    if (!mod) return platform::Failure{"SpaceDock: " + mod.reason()};
    const SpaceDockVersion version = default_version(*mod);
    NamedModOffer offer;
    offer.link = download_url(asked, version);
    offer.install = [tls, found = std::move(*mod), version](
                        Ledger& ledger, const GamePaths& paths) -> std::optional<std::string> {
      SpaceDock installing = spacedock(tls);
      const auto installed = install_spacedock_version(ledger, installing, paths, found, version);
      if (!installed) return std::nullopt;
      return installed->arrived_in;
    };
    return offer;
  };
}

}  // namespace ferrowind
