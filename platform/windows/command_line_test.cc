#include "platform/windows/command_line.h"

#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/windows/wide_text.h"

namespace {

using platform::windows::command_line;
using platform::windows::from_wide;
using platform::windows::quote_argument;

struct QuotingCase {
  std::wstring argument;
  std::wstring quoted;
};

// Arguments and the exact text they become on the command line.
const std::vector<QuotingCase> QUOTING_CASES = {
    {L"plain", L"plain"},
    {L"", L"\"\""},
    {L"two words", L"\"two words\""},
    {L"tab\there", L"\"tab\there\""},
    {L"line\nbreak", L"\"line\nbreak\""},
    {L"vertical\vtab", L"\"vertical\vtab\""},
    {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
    {L"\"", L"\"\\\"\""},
    {L"C:\\folder\\", L"C:\\folder\\"},  // no quotes needed: backslashes stay literal
    {L"\\\\server\\share", L"\\\\server\\share"},
    {L"C:\\with space\\", L"\"C:\\with space\\\\\""},  // doubled before the closing quote
    {L"a\\\\\"b", L"\"a\\\\\\\\\\\"b\""},  // two backslashes and a quote: 4 + 1 and the quote
    {L"x \\\\", L"\"x \\\\\\\\\""},
    {L"\u00dcn\u00efcode \u2713", L"\"\u00dcn\u00efcode \u2713\""},
};

TEST(QuoteArgument, QuotesOnlyWhatNeedsIt) {
  for (const auto& [argument, quoted] : QUOTING_CASES) {
    EXPECT_EQ(quote_argument(argument), quoted) << from_wide(argument);
  }
}

// What the started program gets back: the system's own splitting of the command line.
std::vector<std::string> split_by_the_system(const std::wstring& line) {
  int count = 0;
  wchar_t** parts = CommandLineToArgvW(line.c_str(), &count);
  std::vector<std::string> arguments;
  if (parts == nullptr) return arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(from_wide(parts[i]));
  LocalFree(parts);
  return arguments;
}

TEST(CommandLine, EveryArgumentComesBackUnchanged) {
  const std::wstring program = L"C:\\Program Files\\Ferrowind\\Swapwick.exe";
  std::vector<std::string> arguments;
  for (const auto& quoting : QUOTING_CASES) arguments.push_back(from_wide(quoting.argument));

  const std::vector<std::string> split = split_by_the_system(command_line(program, arguments));

  ASSERT_EQ(split.size(), arguments.size() + 1);
  EXPECT_EQ(split[0], from_wide(program));
  for (std::size_t i = 0; i < arguments.size(); ++i) EXPECT_EQ(split[i + 1], arguments[i]) << i;
}

TEST(CommandLine, TheProgramPathIsQuotedWhole) {
  EXPECT_EQ(command_line(L"C:\\A B\\c.exe", {"Z:\\tmp\\extract", "Z:\\install dir"}),
            L"\"C:\\A B\\c.exe\" Z:\\tmp\\extract \"Z:\\install dir\"");
}

}  // namespace
