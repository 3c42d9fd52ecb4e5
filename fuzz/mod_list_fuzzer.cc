// Fuzzes the reader of mod lists with arbitrary bytes: it must read a list or refuse it with a
// reason, never crash or throw. Every entry it takes names a plain folder that is not the core,
// a source of one kind and an http(s) link, and writing the entries out reads back to the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "manager/mods/game_layout.h"
#include "manager/mods/install_records.h"
#include "manager/mods/mod_list.h"
#include "platform/https.h"

using fuzzing::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto read = ferrowind::parse_mod_list_text(input);
  if (!read.ok()) {
    require(!read.reason().empty(), "a failure has a reason");
    return 0;
  }
  for (const ferrowind::ModListProblem& problem : read->problems) {
    require(!problem.reason.empty(), "a problem has a reason");
  }
  for (const ferrowind::ModListEntry& entry : read->list.mods) {
    require(ferrowind::is_plain_name(entry.folder), "a listed folder is a plain name");
    require(!ferrowind::is_core_folder(entry.folder), "the core folder is never listed");
    require(!(entry.link && entry.spacedock), "an entry has one source");
    require(entry.spacedock.has_value() == entry.spacedock_version.has_value(),
            "a SpaceDock mod comes with its version");
    require(!entry.link || !platform::refused_link_reason(*entry.link), "links are http(s)");
  }
  ferrowind::ModList written = read->list;
  written.created = "2026-01-01T00:00:00Z";
  const auto again = ferrowind::parse_mod_list_text(ferrowind::mod_list_text(written));
  require(again.ok() && again->problems.empty(), "a written list reads back without problems");
  require(again.ok() && again->list.mods.size() == read->list.mods.size(),
          "a written list keeps every entry");
  if (again.ok()) {
    for (std::size_t i = 0; i < read->list.mods.size() && i < again->list.mods.size(); ++i) {
      const auto& one = read->list.mods[i];
      const auto& other = again->list.mods[i];
      require(one.folder == other.folder && one.name == other.name &&
                  one.version == other.version && one.enabled == other.enabled &&
                  one.link == other.link && one.sha256 == other.sha256 && one.size == other.size,
              "a written list reads back the same");
    }
  }
  return 0;
}
