#include "platform/disk_space.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_folder.h"

namespace {

TEST(DiskSpaceTest, FreeSpaceOfAnExistingFolderIsAFigure) {
  testing_support::TempFolder folder;
  auto free = platform::free_disk_space(folder.path());
  ASSERT_TRUE(free.ok()) << free.reason();
  EXPECT_GT(*free, 0u);
}

TEST(DiskSpaceTest, FreeSpaceOfAMissingFolderFails) {
  testing_support::TempFolder folder;
  auto free = platform::free_disk_space(folder.path() / "missing" / "deeper");
  EXPECT_FALSE(free.ok());
}

TEST(DiskSpaceTest, ReadableSizes) {
  struct Case {
    std::uint64_t bytes;
    std::string text;
  };
  for (const Case& c :
       {Case{0, "0 bytes"}, Case{1, "1 byte"}, Case{1023, "1023 bytes"}, Case{1024, "1.0 KiB"},
        Case{1536, "1.5 KiB"}, Case{200 * 1024 * 1024, "200.0 MiB"},
        Case{(1ull << 30) - 1, "1024.0 MiB"}, Case{16ull << 30, "16.0 GiB"},
        Case{5ull << 40, "5.0 TiB"}, Case{2048ull << 40, "2048.0 TiB"}}) {
    EXPECT_EQ(platform::readable_size(c.bytes), c.text) << c.bytes;
  }
}

}  // namespace
