// Fuzzes the reader of Ferrowind's records file with arbitrary bytes: it must read a document or
// refuse it with a reason, never crash or throw. What it reads names only plain folders and paths
// inside them, and writing it out reads back to the same records.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "manager/mods/install_records.h"

using fuzzing::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto records = ferrowind::parse_records(input);
  if (!records.ok()) {
    require(!records.reason().empty(), "a failure has a reason");
    return 0;
  }
  for (const ferrowind::ModRecord& record : *records) {
    require(ferrowind::is_plain_name(record.folder), "a recorded folder is a plain name");
    require(record.spacedock_mod > 0 && record.spacedock_version > 0, "ids are positive");
    for (const ferrowind::RecordedFile& file : record.files) {
      require(ferrowind::is_relative_file_path(file.path), "a recorded file is inside its folder");
    }
  }
  const auto again = ferrowind::parse_records(ferrowind::records_text(*records));
  require(again.ok(), "written records read back");
  require(again.ok() && again->size() == records->size(), "written records keep every entry");
  if (again.ok()) {
    for (std::size_t i = 0; i < records->size(); ++i) {
      const auto& one = (*records)[i];
      const auto& other = (*again)[i];
      require(one.folder == other.folder && one.version == other.version &&
                  one.archive_sha256 == other.archive_sha256 &&
                  one.files.size() == other.files.size(),
              "written records read back the same");
    }
  }
  return 0;
}
