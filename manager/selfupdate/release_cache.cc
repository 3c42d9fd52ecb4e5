// The release cache as a small TOML file. Reading is strict: anything but the three known keys of
// the right kinds makes the whole file count as missing, so a damaged cache costs one request and
// never a wrong notice.
#include "manager/selfupdate/release_cache.h"

#include "platform/files.h"
#include "platform/toml.h"

namespace ferrowind {
namespace {

// The largest cache file read: a release document is at most 1 MiB, and escaping may double it.
constexpr std::uint64_t MAX_CACHE_BYTES = 4 * 1024 * 1024;

}  // namespace

ReleaseCache load_release_cache(const std::filesystem::path& file) {
  auto text = platform::read_file(file, MAX_CACHE_BYTES);
  if (!text) return {};
  auto table = platform::parse_toml(*text);
  if (!table) return {};
  ReleaseCache cache;
  for (const auto& [key, value] : *table) {
    if (key == "ETag" && value.get_if<std::string>()) {
      cache.etag = *value.get_if<std::string>();
    } else if (key == "Document" && value.get_if<std::string>()) {
      cache.document = *value.get_if<std::string>();
    } else if (key == "NextCheckAt" && value.get_if<std::int64_t>()) {
      cache.next_check_at = *value.get_if<std::int64_t>();
    } else {
      return {};
    }
  }
  // An ETag is only of use with its document.
  if (!cache.document) cache.etag.reset();
  return cache;
}

void save_release_cache(const std::filesystem::path& file, const ReleaseCache& cache) {
  std::string text =
      "# Ferrowind's release check: the last answer, kept to ask GitHub less often.\n";
  if (cache.next_check_at) text += "NextCheckAt = " + std::to_string(*cache.next_check_at) + "\n";
  if (cache.etag) text += "ETag = " + platform::toml_basic_string(*cache.etag) + "\n";
  if (cache.document) text += "Document = " + platform::toml_basic_string(*cache.document) + "\n";
  (void)platform::write_file(file, text);
}

}  // namespace ferrowind
