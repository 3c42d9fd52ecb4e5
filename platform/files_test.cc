#include "platform/files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

using testing_support::TempFolder;

// The names in `folder`, so that a test can tell that no temporary file was left behind.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

TEST(ReadFileWithLimit, ReadsUpToTheLimitAndRefusesOneByteMore) {
  TempFolder temp;
  struct Case {
    std::size_t size;
    bool accepted;
  };
  for (const Case& c :
       {Case{0, true}, Case{99, true}, Case{100, true}, Case{101, false}, Case{5000, false}}) {
    SCOPED_TRACE(c.size);
    const fs::path file = temp.write("d" + std::to_string(c.size), std::string(c.size, 'x'));
    const auto read = read_file(file, 100);
    ASSERT_EQ(read.ok(), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(*read, std::string(c.size, 'x'));
    } else {
      EXPECT_EQ(read.reason(), "the file is " + std::to_string(c.size) +
                                   " bytes, more than the 100 bytes allowed");
    }
  }
}

#ifndef _WIN32
TEST(ReadFileWithLimit, StopsReadingAnEndlessFileAtTheLimit) {
  // A device without a size: the read itself must stop one byte past the limit.
  const auto read = read_file("/dev/zero", 1000);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.reason(), "the file is 1001 bytes, more than the 1000 bytes allowed");
}
#endif

TEST(WriteFile, ReplacesTheContentAndKeepsThePermissionBits) {
  TempFolder temp;
  const fs::path file = temp.write("settings.toml", "old content that is longer");
  const fs::perms kept = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(file, kept);

  ASSERT_TRUE(write_file(file, "new").ok());

  EXPECT_EQ(temp.read(file), "new");
#ifndef _WIN32  // Windows keeps only a read-only mark, which a writable file does not have
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::mask, kept);
#endif
  EXPECT_EQ(names_in(temp.path()), std::vector<std::string>{"settings.toml"});
}

TEST(WriteFile, RefusesAReadOnlyFileAndLeavesItAlone) {
  TempFolder temp;
  const fs::path file = temp.write("mod.toml", "name = 'Kept'");
  fs::permissions(file, fs::perms::owner_read);

  const Status written = write_file(file, "name = 'Replaced'");

  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.reason(), "Permission denied");
  EXPECT_EQ(check_writable(file).ok(), false);
  EXPECT_EQ(temp.read(file), "name = 'Kept'");
  EXPECT_EQ(names_in(temp.path()), std::vector<std::string>{"mod.toml"});
}

#ifndef _WIN32
TEST(CopyFile, RefusesANamedPipeWithoutWaitingForAWriter) {
  TempFolder temp;
  const fs::path fifo = temp.path() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  // A blocking open of the pipe would wait for a writer for ever.
  const Status copied = platform::copy_file(fifo, temp.path() / "copy");

  ASSERT_FALSE(copied.ok());
  EXPECT_EQ(copied.reason(), "not a regular file");
  EXPECT_FALSE(fs::exists(temp.path() / "copy"));
}

// Lowers this process's file-size limit for the scope, with SIGXFSZ ignored, so that a write
// past the limit fails with EFBIG the way a write to a full disk fails.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit saved_{};
  void (*old_handler_)(int) = nullptr;
};

TEST(CopyFile, AFailedWriteRemovesThePartOfTheTargetAndSaysWhy) {
  TempFolder temp;
  const fs::path source = temp.write("big.bin", std::string(1024 * 1024, 'x'));
  const fs::path target = temp.path() / "copy.bin";

  Status copied = success();
  {
    const FileSizeLimit limit(64 * 1024);
    copied = platform::copy_file(source, target);
  }

  ASSERT_FALSE(copied.ok());
  EXPECT_EQ(copied.reason(), "File too large");
  EXPECT_FALSE(fs::exists(target));
}

TEST(CopyFile, CopiesTheBytesTimesAndPermissionBits) {
  TempFolder temp;
  const std::string bytes("a\0b\r\n\xff", 6);
  const fs::path source = temp.write("tool", bytes);
  fs::permissions(source, fs::perms::owner_all | fs::perms::group_read);
  const auto then = fs::file_time_type::clock::now() - std::chrono::hours(24 * 30);
  fs::last_write_time(source, then);
  const fs::path target = temp.path() / "copy";

  ASSERT_TRUE(platform::copy_file(source, target).ok());

  EXPECT_EQ(temp.read(target), bytes);
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::mask,
            fs::perms::owner_all | fs::perms::group_read);
  EXPECT_EQ(fs::last_write_time(target), then);
  // The target must not exist yet.
  EXPECT_FALSE(platform::copy_file(source, target).ok());
}
#endif

TEST(RemoveStrayTemporaries, RemovesOnlyOldTemporariesOfTheNamedFile) {
  TempFolder temp;
  const auto now = fs::file_time_type::clock::now();
  const auto write = [&](const std::string& name, fs::file_time_type when) {
    fs::last_write_time(temp.write(name, "x"), when);
  };
  write(".config.toml.1f2e3d.tmp", now - std::chrono::hours(1));  // a killed run's
  write(".config.toml.a.tmp", now - std::chrono::hours(2));       // a killed run's
  write(".config.toml.abc.tmp", now + std::chrono::hours(1));     // written since
  write(".config.toml.xyz.tmp", now - std::chrono::hours(1));     // not ours: no hex
  write(".config.toml..tmp", now - std::chrono::hours(1));        // not ours: no digits
  write(".other.toml.12.tmp", now - std::chrono::hours(1));       // another file's
  write("config.toml", now - std::chrono::hours(1));
  write("notes.config.toml.12.tmp", now - std::chrono::hours(1));

  EXPECT_EQ(remove_stray_temporaries(temp.path() / "config.toml", now), 2u);

  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(temp.path())) {
    left.insert(entry.path().filename().string());
  }
  EXPECT_EQ(left, (std::set<std::string>{".config.toml.abc.tmp", ".config.toml.xyz.tmp",
                                         ".config.toml..tmp", ".other.toml.12.tmp", "config.toml",
                                         "notes.config.toml.12.tmp"}));
}

}  // namespace
}  // namespace platform
