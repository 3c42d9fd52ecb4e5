// The console: UTF-8 text out, one line at a time in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Prepares standard input and output for UTF-8 text (and ANSI colours on Windows consoles).
void setup_console();

// Reads one line from standard input, without its line break (LF or CR LF).
// nullopt when input has ended before any character of a line arrived.
std::optional<std::string> read_line();

// True when standard output is an interactive terminal (for progress displays).
bool output_is_terminal();

// True when standard input is an interactive terminal, where someone can answer questions.
bool input_is_terminal();

// Prints one plain line on standard output and flushes it at once, so that it reaches the
// console before anything a program started afterwards prints there.
void say(std::string_view line);

}  // namespace platform
