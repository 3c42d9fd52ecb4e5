#include "manager/console/download.h"

#include <gtest/gtest.h>

namespace ferrowind {
namespace {

TEST(DownloadTest, ProgressTextNamesSizesAndShare) {
  struct Case {
    std::uint64_t received;
    std::optional<std::uint64_t> total;
    std::optional<double> rate;
    std::string text;
  };
  const Case cases[] = {
      {0, std::nullopt, std::nullopt, "  Downloading... 0 bytes"},
      {1023, std::nullopt, std::nullopt, "  Downloading... 1023 bytes"},
      {1024, std::nullopt, std::nullopt, "  Downloading... 1.0 KiB"},
      {1536 * 1024, 3 * 1024 * 1024, std::nullopt, "  Downloading... 1.5 MiB of 3.0 MiB (50%)"},
      {0, 10, std::nullopt, "  Downloading... 0 bytes of 10 bytes (0%)"},
      {9, 10, std::nullopt, "  Downloading... 9 bytes of 10 bytes (90%)"},
      {10, 10, std::nullopt, "  Downloading... 10 bytes of 10 bytes (100%)"},
      // A server that sends more than it announced never shows more than 100%.
      {12, 10, std::nullopt, "  Downloading... 12 bytes of 10 bytes (100%)"},
      // An announced size of zero says nothing about the share.
      {5, 0, std::nullopt, "  Downloading... 5 bytes"},
      {5ULL * 1024 * 1024 * 1024, std::nullopt, std::nullopt, "  Downloading... 5.0 GiB"},
      // The rate joins once it can be told.
      {1536 * 1024, 3 * 1024 * 1024, 2.0 * 1024 * 1024,
       "  Downloading... 1.5 MiB of 3.0 MiB (50%) at 2.0 MiB/s"},
      {2048, std::nullopt, 512.0, "  Downloading... 2.0 KiB at 512 bytes/s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(progress_text(c.received, c.total, c.rate), c.text) << c.received;
  }
}

}  // namespace
}  // namespace ferrowind
