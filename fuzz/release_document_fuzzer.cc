// Fuzzes the release document reader with arbitrary bytes: it must answer with a document or a
// failure, never crash or throw; a tag it gives is never empty, and what it says is UTF-8 (the
// tag, the signatures' addresses and the reasons).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "manager/selfupdate/release_document.h"

using fuzzing::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto release = ferrowind::read_release_document(input);
  if (release.ok()) {
    if (release->tag) {
      require(!release->tag->empty(), "a release tag is never empty");
      require(fuzzing::is_utf8(*release->tag), "a release tag is UTF-8");
    }
    for (const auto& url : release->signature_urls) {
      require(fuzzing::is_utf8(url), "a signature's address is UTF-8");
    }
  } else {
    require(!release.reason().empty(), "a failure has a reason");
    require(fuzzing::is_utf8(release.reason()), "a failure's reason is UTF-8 (it is printed)");
  }
  return 0;
}
