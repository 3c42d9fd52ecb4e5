// Fuzzes the descriptor cleaning and the mod-name reading with arbitrary file contents. The bytes
// go into a file of the scratch folder; the cleaning must either leave the file as it was or
// leave it holding exactly the cleaned text, which must itself be clean and stay the same when
// cleaned again. Every line printed must be UTF-8.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "manager/console/ledger.h"
#include "manager/mods/mod_descriptor.h"
#include "platform/files.h"
#include "platform/unicode.h"

using fuzzing::require;

namespace {

std::string put(const std::filesystem::path& file, std::string_view bytes) {
  const platform::Status written = platform::write_file(file, bytes);
  require(written.ok(), "the scratch file can be written");
  const platform::Result<std::string> back = platform::read_file(file);
  require(back.ok() && *back == bytes, "the scratch file holds what was written");
  return *back;
}

std::string content(const std::filesystem::path& file) {
  const platform::Result<std::string> bytes = platform::read_file(file);
  require(bytes.ok(), "the scratch file can be read after cleaning");
  return *bytes;
}

void check_clean(const std::string& text) {
  require(!text.empty(), "cleaned text is not empty");
  require(fuzzing::is_utf8(text), "cleaned text is UTF-8");
  require(text.find('\r') == std::string::npos, "cleaned text holds no CR");
  require(text.find("\xEF\xBB\xBF") == std::string::npos, "cleaned text holds no U+FEFF");
  require(platform::trim_white_space(text) == text, "cleaned text has no white space at its ends");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::filesystem::path file = fuzzing::scratch_folder() / "mod.toml";
  std::ostringstream console;
  ferrowind::Ledger ledger(console);

  put(file, input);
  const std::optional<std::string> text = ferrowind::clean_descriptor(file, ledger);
  if (text) {
    check_clean(*text);
    require(content(file) == platform::to_native_line_ends(*text),
            "the file holds exactly the cleaned text");
    const std::optional<std::string> again = ferrowind::clean_descriptor(file, ledger);
    require(again && *again == *text, "cleaning a cleaned descriptor gives the same text");
    require(content(file) == platform::to_native_line_ends(*text),
            "cleaning a cleaned descriptor leaves it as it is");
  } else {
    require(content(file) == input, "a descriptor that is not cleaned keeps its bytes");
    require(!console.str().empty(), "a descriptor that is not cleaned is reported");
  }

  put(file, input);
  const std::optional<std::string> name = ferrowind::read_mod_name(file, ledger);
  if (name) {
    require(text.has_value(), "a name is read only from a descriptor that can be cleaned");
    require(fuzzing::is_utf8(*name), "the name is UTF-8");
  }
  require(fuzzing::is_utf8(console.str()), "every line printed is UTF-8");
  return 0;
}
