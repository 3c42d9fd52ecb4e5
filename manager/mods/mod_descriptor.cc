// Cleaning a descriptor's text (byte-order marks, line ends, white space at both ends) and
// writing it back, so that a descriptor read once is plain UTF-8 from then on; and reading a
// mod's name from its cleaned mod.toml. Every failure is reported here, on the ledger.
#include "manager/mods/mod_descriptor.h"

#include <system_error>

#include "manager/console/ledger.h"
#include "manager/mods/game_layout.h"
#include "manager/mods/value_format.h"
#include "platform/entries.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/toml.h"
#include "platform/unicode.h"

namespace fs = std::filesystem;

namespace ferrowind {
namespace {

// The text as a text-mode reader sees it (one byte-order mark at the start dropped, CR LF and
// lone CRs read as LF), without any other U+FEFF, wherever it stands.
std::string normalise(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    if (bytes.compare(i, platform::BYTE_ORDER_MARK.size(), platform::BYTE_ORDER_MARK) == 0) {
      i += platform::BYTE_ORDER_MARK.size();
    } else if (bytes[i] == '\r') {
      text += '\n';
      i += bytes.compare(i, 2, "\r\n") == 0 ? 2 : 1;
    } else {
      text += bytes[i++];
    }
  }
  return text;
}

// A name that is not a string is used by its text form, as the metadata display shows values
// ("name = 5" gives "5"): the manager uses the name as text everywhere.
std::string name_text(const platform::TomlValue& value) {
  if (const auto* text = value.get_if<std::string>()) return *text;
  return value_form(value);
}

// True when the descriptor is a link, or its folder (the mod folder) is one.
bool is_linked(const fs::path& file_path) {
  return platform::entry_kind(file_path) == platform::EntryKind::link ||
         platform::entry_kind(file_path.parent_path()) == platform::EntryKind::link;
}

}  // namespace

std::optional<std::string> clean_descriptor(const fs::path& file_path, Ledger& ledger,
                                            DescriptorCleaning cleaning) {
  const std::string shown = platform::printable(platform::to_utf8(file_path));
  auto unexpected = [&](const std::string& reason) {
    ledger.error("An unexpected error occurred during file stripping/rewrite for " + shown + ": " +
                 platform::printable(reason));
    return std::nullopt;
  };

  const platform::Result<std::string> bytes = platform::read_file(file_path, MAX_DESCRIPTOR_BYTES);
  if (!bytes) return unexpected(bytes.reason());
  if (const platform::Status decoded = platform::check_utf8(*bytes); !decoded) {
    ledger.error("Failed to decode " + shown +
                 ". It might not be a standard text format: " + decoded.reason());
    return std::nullopt;
  }

  std::string text = platform::trim_white_space(normalise(*bytes));
  if (text.empty()) {
    ledger.warning(shown + " resulted in empty content after stripping. Skipping rewrite.");
    return std::nullopt;
  }

  const std::string cleaned = platform::to_native_line_ends(text);
  if (cleaning == DescriptorCleaning::read_only) return text;
  if (is_linked(file_path)) {
    if (cleaned != *bytes) {
      ledger.warning("Left " + shown + " alone: it is a link or lies in a linked folder.");
    }
    return text;
  }
  // The file ends up holding exactly the cleaned text. It is only replaced when its bytes
  // differ, but a file that may not be written fails either way, as a rewrite would.
  const platform::Status written = cleaned != *bytes ? platform::write_file(file_path, cleaned)
                                                     : platform::check_writable(file_path);
  if (!written) return unexpected(written.reason());
  return text;
}

std::optional<std::string> read_mod_name(const fs::path& file_path, Ledger& ledger,
                                         DescriptorCleaning cleaning) {
  const std::string shown = platform::printable(platform::to_utf8(file_path));
  std::error_code error;
  if (!fs::exists(file_path, error)) {
    ledger.error("TOML file missing: " + shown);
    return std::nullopt;
  }

  const std::optional<std::string> text = clean_descriptor(file_path, ledger, cleaning);
  if (!text) return std::nullopt;

  const platform::Result<platform::TomlTable> document = platform::parse_toml(*text);
  if (!document) {
    ledger.error("Error decoding TOML in " + shown + ": " + platform::printable(document.reason()));
    return std::nullopt;
  }
  const platform::TomlValue* name = platform::find(*document, "name");
  if (name == nullptr) return std::nullopt;
  return name_text(*name);
}

void remove_stray_descriptor_temporaries(const std::filesystem::path& mods_folder,
                                         std::filesystem::file_time_type older_than) {
  std::error_code error;
  std::filesystem::directory_iterator folders(mods_folder, error);
  for (; !error && folders != std::filesystem::directory_iterator(); folders.increment(error)) {
    std::error_code kind_error;
    if (!folders->is_directory(kind_error)) continue;
    (void)platform::remove_stray_temporaries(folders->path(), {MOD_DESCRIPTOR, FERROWIND_FILE},
                                             older_than);
  }
}

}  // namespace ferrowind
