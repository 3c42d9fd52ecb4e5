// Making links for tests. On POSIX systems a symbolic link. On Windows a symbolic link when
// this process has the right to make one, else for a folder a junction (which needs no right);
// Wine 8 makes neither (CreateSymbolicLinkW reports success and makes nothing; junctions are
// "not supported"), so under Wine the host's ln makes a symbolic link of the host, started
// through Wine, which runs host programs too.
#include "tests/support/links.h"

#include <system_error>

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <vector>

#include "platform/windows/command_line.h"
#include "platform/windows/wide_text.h"
#endif

namespace fs = std::filesystem;

namespace testing_support {

#ifndef _WIN32

std::string make_link(const fs::path& target, const fs::path& link, bool to_folder) {
  std::error_code error;
  if (to_folder) {
    fs::create_directory_symlink(target, link, error);
  } else {
    fs::create_symlink(target, link, error);
  }
  return error ? error.message() : "";
}

bool under_wine() {
  return false;
}

#else

namespace {

bool is_reparse_point(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The mount-point form of a reparse buffer (the system's REPARSE_DATA_BUFFER, which MinGW's
// headers leave to the driver kit).
struct MountPointReparseBuffer {
  DWORD tag;
  WORD data_length;
  WORD reserved;
  WORD substitute_offset;
  WORD substitute_length;
  WORD print_offset;
  WORD print_length;
  wchar_t names[2 * MAX_PATH + 8];
};

std::string make_junction(const fs::path& target, const fs::path& link) {
  const std::wstring print_name = fs::absolute(target).native();
  const std::wstring substitute_name = L"\\??\\" + print_name;
  if (substitute_name.size() + print_name.size() + 2 > 2 * MAX_PATH + 8) return "path too long";
  if (!CreateDirectoryW(link.c_str(), nullptr)) {
    return platform::windows::error_text(GetLastError());
  }
  HANDLE handle = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    RemoveDirectoryW(link.c_str());
    return platform::windows::error_text(error);
  }
  MountPointReparseBuffer buffer{};
  buffer.tag = IO_REPARSE_TAG_MOUNT_POINT;
  buffer.substitute_length = static_cast<WORD>(substitute_name.size() * sizeof(wchar_t));
  buffer.print_offset = static_cast<WORD>(buffer.substitute_length + sizeof(wchar_t));
  buffer.print_length = static_cast<WORD>(print_name.size() * sizeof(wchar_t));
  std::memcpy(buffer.names, substitute_name.c_str(), buffer.substitute_length);
  std::memcpy(buffer.names + substitute_name.size() + 1, print_name.c_str(), buffer.print_length);
  buffer.data_length = static_cast<WORD>(4 * sizeof(WORD) + buffer.print_offset +
                                         buffer.print_length + sizeof(wchar_t));
  DWORD returned = 0;
  const BOOL made = DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, &buffer,
                                    buffer.data_length + 8, nullptr, 0, &returned, nullptr);
  const DWORD error = GetLastError();
  CloseHandle(handle);
  if (made) return "";
  RemoveDirectoryW(link.c_str());
  return "cannot make a junction: " + platform::windows::error_text(error);
}

// Under Wine: the host's own ln, given host paths.
std::string make_host_link(const fs::path& target, const fs::path& link) {
  using UnixName = char*(CDECL*)(LPCWSTR);
  using DosName = WCHAR*(CDECL*)(LPCSTR);
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  auto unix_name = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(kernel32, "wine_get_unix_file_name")));
  auto dos_name = reinterpret_cast<DosName>(
      reinterpret_cast<void*>(GetProcAddress(kernel32, "wine_get_dos_file_name")));
  if (unix_name == nullptr || dos_name == nullptr) return "Wine's path functions are missing";
  if (GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return "Wine does not show a dangling link";
  }
  auto host_path = [&](const fs::path& path) {
    char* name = unix_name(fs::absolute(path).c_str());
    std::string text = name != nullptr ? name : "";
    if (name != nullptr) HeapFree(GetProcessHeap(), 0, name);
    return text;
  };
  WCHAR* ln_name = dos_name("/bin/ln");
  if (ln_name == nullptr) return "the host has no /bin/ln";
  const fs::path ln = ln_name;
  HeapFree(GetProcessHeap(), 0, ln_name);

  std::wstring command_line =
      platform::windows::command_line(ln, {"-s", host_path(target), host_path(link)});
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(ln.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return "cannot start the host's ln: " + platform::windows::error_text(GetLastError());
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // Wine tells neither when a host program ends nor how: wait for the link to show (a link to
  // a file shows as the file).
  for (int wait = 0; wait < 500; ++wait) {
    if (GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES) return "";
    Sleep(10);
  }
  return "the host's ln made no link in 5 seconds";
}

}  // namespace

bool under_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string make_link(const fs::path& target, const fs::path& link, bool to_folder) {
  if (under_wine()) return make_host_link(target, link);
  DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  if (to_folder) flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
  if (CreateSymbolicLinkW(link.c_str(), target.c_str(), flags) && is_reparse_point(link)) {
    return "";
  }
  const std::string reason = platform::windows::error_text(GetLastError());
  if (to_folder) return make_junction(target, link);
  return "cannot make a symbolic link: " + reason;
}

#endif

}  // namespace testing_support
