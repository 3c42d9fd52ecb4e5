// Processes on Windows: CreateProcessW for starting programs, a Toolhelp snapshot for the list
// of running ones.
#include <windows.h>
// tlhelp32.h needs windows.h first.
#include <tlhelp32.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "platform/process.h"
#include "platform/windows/command_line.h"
#include "platform/windows/wide_text.h"

namespace platform {

Status start_program(const std::filesystem::path& program,
                     const std::vector<std::string>& arguments,
                     const std::filesystem::path& working_folder) {
  std::wstring command_line = windows::command_line(program, arguments);

  // The child writes to the same console: what we have printed goes first.
  std::cout.flush();
  std::fflush(nullptr);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // No handle is inherited; without CREATE_NEW_CONSOLE or DETACHED_PROCESS a console program
  // shares our console window.
  const BOOL started = CreateProcessW(
      program.c_str(), command_line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
      nullptr, working_folder.empty() ? nullptr : working_folder.c_str(), &startup, &process);
  if (!started) return Failure{windows::error_text(GetLastError())};
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return success();
}

Result<std::vector<std::string>> running_executables() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) {
    return Failure{"cannot list the running processes: " + windows::error_text(GetLastError())};
  }
  const DWORD self = GetCurrentProcessId();
  std::vector<std::string> names;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID != self) names.push_back(windows::from_wide(entry.szExeFile));
  }
  CloseHandle(snapshot);
  return names;
}

void sleep_seconds(double seconds) {
  if (seconds <= 0) return;
  Sleep(static_cast<DWORD>(seconds * 1000.0 + 0.5));
}

}  // namespace platform
