// The console on Windows: output goes out as UTF-8 with ANSI colour sequences, input comes in as
// UTF-16 from a console window or as UTF-8 bytes from a pipe or file.
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "platform/console.h"
#include "platform/windows/wide_text.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace platform {
namespace {

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// Drops the line break (LF or CR LF) from the end of a line.
template <typename Text>
void strip_line_end(Text& line) {
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
}

// A line typed into a console window, read as UTF-16: ReadFile would hand over the typed text
// in the console's code page.
std::optional<std::string> read_console_line(HANDLE input) {
  std::wstring line;
  wchar_t buffer[256];
  while (line.empty() || line.back() != L'\n') {
    DWORD count = 0;
    if (!ReadConsoleW(input, buffer, 256, &count, nullptr) || count == 0) break;
    line.append(buffer, count);
  }
  // Ctrl+Z at the start of a line is the console's end of input.
  if (line.empty() || line.front() == L'\x1a') return std::nullopt;
  strip_line_end(line);
  return windows::from_wide(line);
}

// A line from a pipe or file, whose bytes are UTF-8 already. Bytes past the line stay in the
// buffer for the next call: nothing else reads standard input.
std::optional<std::string> read_byte_line(HANDLE input) {
  static std::string pending;
  static bool ended = false;
  std::size_t end = pending.find('\n');
  while (end == std::string::npos && !ended) {
    char buffer[4096];
    DWORD count = 0;
    if (!ReadFile(input, buffer, sizeof buffer, &count, nullptr) || count == 0) {
      ended = true;  // end of file, or a broken pipe
      break;
    }
    const std::size_t searched = pending.size();
    pending.append(buffer, count);
    end = pending.find('\n', searched);
  }
  if (end == std::string::npos) {
    // The last line may lack its line break.
    if (pending.empty()) return std::nullopt;
    std::string line = std::move(pending);
    pending.clear();
    strip_line_end(line);
    return line;
  }
  std::string line = pending.substr(0, end + 1);
  pending.erase(0, end + 1);
  strip_line_end(line);
  return line;
}

}  // namespace

void setup_console() {
  // Our text is UTF-8; a console window shows it as such only in the UTF-8 code page.
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCP(CP_UTF8);
  // Colour sequences are interpreted once virtual-terminal processing is on (Windows 10 and
  // later); on older consoles the call fails and the sequences show as text.
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (is_console(output) && GetConsoleMode(output, &mode)) {
    SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
}

std::optional<std::string> read_line() {
  // The prompt must be visible before we wait for the answer.
  std::cout.flush();
  std::fflush(stdout);
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return std::nullopt;
  if (is_console(input)) return read_console_line(input);
  return read_byte_line(input);
}

bool output_is_terminal() {
  return is_console(GetStdHandle(STD_OUTPUT_HANDLE));
}

bool input_is_terminal() {
  return is_console(GetStdHandle(STD_INPUT_HANDLE));
}

}  // namespace platform
