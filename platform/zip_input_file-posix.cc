// The archive file on POSIX systems: pread at the offset asked for.
#include "platform/zip_input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace platform {

struct InputFile::State {
  int fd = -1;
  std::uint64_t size = 0;

  ~State() {
    if (fd >= 0) ::close(fd);
  }
};

Result<InputFile> InputFile::open(const std::filesystem::path& path) {
  auto state = std::make_unique<State>();
  state->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (state->fd < 0) return Failure{std::generic_category().message(errno)};
  struct stat info {};
  if (::fstat(state->fd, &info) != 0) return Failure{std::generic_category().message(errno)};
  state->size = static_cast<std::uint64_t>(info.st_size);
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
  for (;;) {
    const ssize_t got = ::pread(state_->fd, data, length, static_cast<off_t>(offset));
    if (got >= 0) return {static_cast<std::size_t>(got), 0};
    if (errno != EINTR) return {0, errno};
  }
}

}  // namespace platform
