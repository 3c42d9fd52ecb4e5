// Building a Windows command line from separate arguments, so that the started program's
// CommandLineToArgvW (or its C runtime) splits it back into exactly those arguments. Used by
// the Windows bodies of platform/ only.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform::windows {

// One argument as it goes into a command line: unchanged when it needs no quotes, otherwise in
// double quotes with its quotes escaped and the backslashes before a quote doubled. Cannot fail.
std::wstring quote_argument(std::wstring_view argument);

// The whole command line for starting `program` with the UTF-8 `arguments`: the program's path
// in quotes (it holds none itself), then each argument quoted as above. Cannot fail.
std::wstring command_line(const std::filesystem::path& program,
                          const std::vector<std::string>& arguments);

}  // namespace platform::windows
