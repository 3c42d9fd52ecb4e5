// Links for tests, made the way the system under test allows: a symbolic link where it may be
// made, on Windows a junction for a folder when it may not; under Wine, which makes neither, a
// symbolic link of the host, which Wine shows as a reparse point the way Windows shows a
// junction. Tests call under_wine() where Wine's handling of such links differs from Windows'.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace testing_support {

// Makes `link` point to the folder or file `target` (which need not exist: a dangling link).
// Returns an empty text when the link was made, otherwise why this system cannot make it.
std::string make_link(const std::filesystem::path& target, const std::filesystem::path& link,
                      bool to_folder);

// True when the tests run under Wine.
bool under_wine();

}  // namespace testing_support

// Makes the link, or skips the test with the reason this system cannot make it.
#define MAKE_LINK_OR_SKIP(target, link, to_folder)                                              \
  do {                                                                                          \
    const std::string link_failure = testing_support::make_link((target), (link), (to_folder)); \
    if (!link_failure.empty()) {                                                                \
      GTEST_SKIP() << "this system makes no such link: " << link_failure;                       \
    }                                                                                           \
  } while (false)
