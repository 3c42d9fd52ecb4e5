#include "manager/selfupdate/release_cache.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_folder.h"

namespace ferrowind {
namespace {

using testing_support::TempFolder;

TEST(ReleaseCacheTest, WhatIsSavedReadsBackUnchanged) {
  TempFolder temp;
  const auto file = temp.path() / "release-check.toml";
  // A document is outside text: quotes, backslashes, line breaks, control characters, Unicode.
  const ReleaseCache saved{
      .etag = "W/\"a1\\b\"",
      .document =
          "{\"tag_name\": \"v0.1.7\",\n \"body\": \"caf\xC3\xA9 \\\\ \\\"x\\\" \x01\t\"}\r\n",
      .next_check_at = 1797000000,
  };
  save_release_cache(file, saved);
  const ReleaseCache loaded = load_release_cache(file);
  EXPECT_EQ(loaded.etag, saved.etag);
  EXPECT_EQ(loaded.document, saved.document);
  EXPECT_EQ(loaded.next_check_at, saved.next_check_at);

  save_release_cache(
      file, ReleaseCache{.etag = std::nullopt, .document = "{}", .next_check_at = std::nullopt});
  const ReleaseCache plain = load_release_cache(file);
  EXPECT_FALSE(plain.etag);
  EXPECT_EQ(plain.document, "{}");
  EXPECT_FALSE(plain.next_check_at);
}

TEST(ReleaseCacheTest, AnythingDamagedCountsAsNoCache) {
  TempFolder temp;
  const char* damaged[] = {
      "ETag = ",                                     // not TOML
      "ETag = \"x\"\nDocument = 5\n",                // a key of the wrong kind
      "ETag = \"x\"\nDocument = \"{}\"\nOdd = 1\n",  // a key it does not know
      "NextCheckAt = \"soon\"\n",
  };
  for (const char* text : damaged) {
    const auto file = temp.write("release-check.toml", text);
    const ReleaseCache cache = load_release_cache(file);
    EXPECT_FALSE(cache.etag || cache.document || cache.next_check_at) << text;
  }
  EXPECT_FALSE(load_release_cache(temp.path() / "missing.toml").document);
  // An ETag without its document is of no use.
  const auto file = temp.write("release-check.toml", "ETag = \"x\"\n");
  EXPECT_FALSE(load_release_cache(file).etag);
}

}  // namespace
}  // namespace ferrowind
