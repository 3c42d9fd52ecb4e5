// Command-line arguments on Windows: main()'s argv is in the ANSI code page and loses every
// character outside it, so the arguments are split again from the wide command line.
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include "platform/arguments.h"
#include "platform/windows/wide_text.h"

namespace platform {

std::vector<std::string> command_line_arguments(int, char**) {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(windows::from_wide(wide[i]));
  LocalFree(wide);
  return arguments;
}

}  // namespace platform
