// Keeping a file that failed to load before it is saved over: a byte-for-byte copy beside it,
// written as every rewrite is (a temporary file renamed into place).
#include "manager/console/kept_file.h"

#include <string>
#include <system_error>

#include "manager/console/ledger.h"
#include "platform/entries.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/unicode.h"

namespace ferrowind {

std::filesystem::path kept_file_path(const std::filesystem::path& file) {
  std::filesystem::path kept = file;
  kept += platform::to_path(".bak");
  return kept;
}

bool keep_unreadable_file(Ledger& ledger, const std::filesystem::path& file) {
  return keep_file(ledger, file, "could not be read");
}

bool keep_file(Ledger& ledger, const std::filesystem::path& file, std::string_view why) {
  if (platform::entry_kind(file) == platform::EntryKind::missing) return true;
  const std::filesystem::path kept = kept_file_path(file);
  const std::string shown = platform::printable(platform::to_utf8(file));
  const std::string shown_kept = platform::printable(platform::to_utf8(kept));
  auto text = platform::read_file(file);
  if (!text) {
    ledger.error("Could not keep " + shown +
                 " before saving over it: " + platform::printable(text.reason()));
    return false;
  }
  if (const platform::Status written = platform::write_file(kept, *text); !written) {
    ledger.error("Could not keep " + shown + " as " + shown_kept + ": " +
                 platform::printable(written.reason()));
    return false;
  }
  ledger.warning(shown + " " + std::string(why) + "; it was kept as " + shown_kept + ".");
  return true;
}

}  // namespace ferrowind
