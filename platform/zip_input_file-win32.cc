// The archive file on Windows: ReadFile at the offset asked for (an OVERLAPPED position on a
// handle opened for sequential reading).
#include "platform/zip_input_file.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

namespace platform {
namespace {

std::string windows_message(DWORD code) {
  return std::system_category().message(static_cast<int>(code));
}

}  // namespace

struct InputFile::State {
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::uint64_t size = 0;

  ~State() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

Result<InputFile> InputFile::open(const std::filesystem::path& path) {
  auto state = std::make_unique<State>();
  state->handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (state->handle == INVALID_HANDLE_VALUE) return Failure{windows_message(GetLastError())};
  LARGE_INTEGER size;
  if (!GetFileSizeEx(state->handle, &size)) return Failure{windows_message(GetLastError())};
  state->size = static_cast<std::uint64_t>(size.QuadPart);
  return InputFile(std::move(state));
}

InputFile::InputFile(std::unique_ptr<State> state) : state_(std::move(state)) {}
InputFile::InputFile(InputFile&& other) noexcept = default;
InputFile& InputFile::operator=(InputFile&& other) noexcept = default;
InputFile::~InputFile() = default;

std::uint64_t InputFile::size() const {
  return state_->size;
}

InputFile::Read InputFile::read_at(std::uint64_t offset, char* data, std::size_t length) {
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  where.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(length, 1u << 30));
  if (!ReadFile(state_->handle, data, wanted, &got, &where) && GetLastError() != ERROR_HANDLE_EOF) {
    return {0, EIO};
  }
  return {static_cast<std::size_t>(got), 0};
}

}  // namespace platform
