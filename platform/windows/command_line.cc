// Command-line quoting for the programs we start on Windows. A child splits its command line
// by the rules of CommandLineToArgvW: backslashes are literal except before a double quote,
// where each pair stands for one backslash and an odd one escapes the quote.
#include "platform/windows/command_line.h"

#include "platform/windows/wide_text.h"

namespace platform::windows {

std::wstring quote_argument(std::wstring_view argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    return std::wstring(argument);
  }
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    backslashes = 0;
    quoted += c;
  }
  // The closing quote follows: the backslashes before it are doubled too.
  quoted.append(backslashes * 2, L'\\');
  quoted += L'"';
  return quoted;
}

std::wstring command_line(const std::filesystem::path& program,
                          const std::vector<std::string>& arguments) {
  // The program's name is taken up to the next quote, without escapes; a path holds no quote.
  std::wstring line = L"\"" + program.native() + L"\"";
  for (const auto& argument : arguments) {
    line += L' ';
    line += quote_argument(to_wide(argument));
  }
  return line;
}

}  // namespace platform::windows
