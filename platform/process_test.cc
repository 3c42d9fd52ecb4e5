#include "platform/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/paths.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

TEST(StartProgram, AProgramThatIsNotThereFailsWithTheReason) {
  testing_support::TempFolder temp;
  const Status started =
      start_program(temp.path() / executable_name("no-such-program"), {}, temp.path());
  ASSERT_FALSE(started.ok());
  EXPECT_FALSE(started.reason().empty());
}

#ifndef _WIN32
// The started program writes its arguments, one a line, and its working folder into a file,
// which it renames into place when done; the test waits for it without waiting for the program.
TEST(StartProgram, PassesEveryArgumentAsItIsAndStartsInTheWorkingFolder) {
  testing_support::TempFolder temp;
  const fs::path work = temp.path() / "work folder";
  fs::create_directories(work);
  const std::string script =
      "printf '%s\\n' \"$@\" > record.tmp; pwd -P >> record.tmp; mv record.tmp record";
  const std::vector<std::string> arguments = {
      "-c", script, "sh", "two words", "", "quote's \"and\" $HOME \\ caf\xC3\xA9"};

  ASSERT_TRUE(start_program("/bin/sh", arguments, work).ok());

  const fs::path record = work / "record";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(record) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(fs::exists(record));
  EXPECT_EQ(temp.read(record), "two words\n\nquote's \"and\" $HOME \\ caf\xC3\xA9\n" +
                                   fs::canonical(work).string() + "\n");
}
#endif

}  // namespace
}  // namespace platform
