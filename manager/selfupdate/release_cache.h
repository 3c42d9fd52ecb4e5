// The release check's own small file beside the settings file: the last release document with
// its ETag, so that a check can ask "changed since?" and use the kept document when it has not,
// and the time before which GitHub's request limit forbids asking again.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace ferrowind {

// The cache file's name, beside config.toml.
inline constexpr std::string_view RELEASE_CACHE_FILE_NAME = "release-check.toml";

struct ReleaseCache {
  std::optional<std::string> etag;      // of `document`, as the server sent it
  std::optional<std::string> document;  // the last release document's text
  // No request is sent before this time (seconds since 1970, UTC); absent: none is held back.
  std::optional<std::int64_t> next_check_at;
};

// The cache in `file`; empty when the file is missing, cannot be read or is damaged in any way.
ReleaseCache load_release_cache(const std::filesystem::path& file);

// Writes the cache to `file` in one step; a failure is ignored (the next check simply asks).
void save_release_cache(const std::filesystem::path& file, const ReleaseCache& cache);

}  // namespace ferrowind
