// Fuzzes the readers of SpaceDock's answers with arbitrary bytes: each answers with what it read
// or a failure, never crashes or throws. What it reads keeps the promises the manager relies on:
// names and friendly versions not empty, every mod's default version among its versions, every
// download path a path on SpaceDock's own host; a failure has a reason.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "manager/spacedock/spacedock_answers.h"

using fuzzing::require;

namespace {

void check_mod(const ferrowind::SpaceDockMod& mod) {
  require(mod.id > 0 && mod.game_id > 0, "ids are positive");
  require(!mod.name.empty(), "a mod's name is never empty");
  require(!mod.versions.empty(), "a mod has versions");
  require(ferrowind::default_version(mod).id == mod.default_version_id,
          "the default version is among the versions");
  for (const ferrowind::SpaceDockVersion& version : mod.versions) {
    require(!version.friendly_version.empty(), "a friendly version is never empty");
    require(version.download_path.starts_with("/") && !version.download_path.starts_with("//"),
            "a download path stays on SpaceDock's host");
  }
}

template <typename T>
void check_failure(const platform::Result<T>& result) {
  if (!result.ok()) require(!result.reason().empty(), "a failure has a reason");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto mod = ferrowind::parse_mod(input);
  if (mod.ok()) check_mod(*mod);
  check_failure(mod);
  const auto list = ferrowind::parse_mod_list(input);
  if (list.ok()) {
    for (const auto& listed : *list) check_mod(listed);
  }
  check_failure(list);
  const auto page = ferrowind::parse_browse_page(input);
  if (page.ok()) {
    require(page->pages >= 0, "a page count is never negative");
    for (const auto& listed : page->mods) check_mod(listed);
  }
  check_failure(page);
  const auto game = ferrowind::parse_game_id(input, "Kitten Space Agency");
  if (game.ok()) require(*game > 0, "a game id is positive");
  check_failure(game);
  return 0;
}
