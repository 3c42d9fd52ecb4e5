// Whole-file reads and writes. Writes go to a temporary file in the same folder that then
// replaces the target in one rename, so readers and crashes only ever see old or new content.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "platform/files.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

// A random number for a temporary file's name. The release check writes its cache on a thread
// of its own while the menu writes the settings, so the generator is shared under a lock.
std::uint64_t temporary_number() {
  static std::mutex lock;
  static std::mt19937_64 generator{std::random_device{}()};
  const std::lock_guard<std::mutex> guard(lock);
  return generator();
}

fs::path temporary_sibling(const fs::path& path) {
  std::ostringstream name;
  name << "." << to_utf8(path.filename()) << "." << std::hex << temporary_number() << ".tmp";
  return path.parent_path() / to_path(name.str());
}

// True for the names temporary_sibling gives a file named `file_name`: "." + the name + "." +
// hex digits + ".tmp".
bool is_temporary_of(std::string_view name, std::string_view file_name) {
  constexpr std::string_view SUFFIX = ".tmp";
  const std::size_t prefix = 1 + file_name.size() + 1;
  if (name.size() <= prefix + SUFFIX.size() || name[0] != '.' ||
      name.substr(1, file_name.size()) != file_name || name[prefix - 1] != '.' ||
      !name.ends_with(SUFFIX)) {
    return false;
  }
  for (const char c : name.substr(prefix, name.size() - prefix - SUFFIX.size())) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

Status replace_file(const fs::path& from, const fs::path& to) {
#ifdef _WIN32
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return Failure{std::system_category().message(static_cast<int>(GetLastError()))};
  }
  return success();
#else
  std::error_code error;
  fs::rename(from, to, error);
  if (error) return Failure{error.message()};
  return success();
#endif
}

namespace {

// Makes sure the file's content is on the disk, not only in the system's cache: the rename
// that follows may reach the disk first, and a power cut in between would otherwise leave an
// empty file where the old one was.
Status flush_to_disk(const fs::path& file) {
#ifdef _WIN32
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return Failure{std::system_category().message(static_cast<int>(GetLastError()))};
  }
  const BOOL flushed = FlushFileBuffers(handle);
  const DWORD error = GetLastError();
  CloseHandle(handle);
  if (!flushed) return Failure{std::system_category().message(static_cast<int>(error))};
#else
  const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return Failure{std::generic_category().message(errno)};
  const int synced = ::fsync(descriptor);
  const int error = errno;
  ::close(descriptor);
  if (synced != 0) return Failure{std::generic_category().message(error)};
#endif
  return success();
}

}  // namespace

// A file that may not be written is refused: a rename would otherwise replace even a read-only
// file, as long as its folder is writable.
Status check_writable(const fs::path& path) {
  std::error_code error;
  const auto status = fs::status(path, error);
  if (error || !fs::exists(status)) return success();  // a new file
  if (fs::is_directory(status)) return Failure{"Is a directory"};
  if ((status.permissions() & fs::perms::owner_write) == fs::perms::none) {
    return Failure{std::make_error_code(std::errc::permission_denied).message()};
  }
#ifndef _WIN32
  if (::access(path.c_str(), W_OK) != 0) return Failure{std::generic_category().message(errno)};
#endif
  return success();
}

Result<std::string> read_file(const fs::path& path) {
  std::error_code error;
  if (fs::is_directory(path, error)) return Failure{"Is a directory"};
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const int saved = errno;
    return Failure{std::generic_category().message(saved != 0 ? saved : ENOENT)};
  }
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return Failure{"read error"};
  return content.str();
}

std::size_t remove_stray_temporaries(const fs::path& file, fs::file_time_type older_than) {
  const std::string file_name = to_utf8(file.filename());
  return remove_stray_temporaries(file.parent_path(), {file_name}, older_than);
}

std::size_t remove_stray_temporaries(const fs::path& folder,
                                     const std::vector<std::string_view>& file_names,
                                     fs::file_time_type older_than) {
  std::size_t removed = 0;
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    const std::string name = to_utf8(entries->path().filename());
    if (std::none_of(file_names.begin(), file_names.end(), [&](std::string_view file_name) {
          return is_temporary_of(name, file_name);
        })) {
      continue;
    }
    std::error_code kind_error;
    if (!entries->is_regular_file(kind_error)) continue;
    const auto written = fs::last_write_time(entries->path(), kind_error);
    if (kind_error || written >= older_than) continue;
    if (fs::remove(entries->path(), kind_error)) ++removed;
  }
  return removed;
}

Result<std::string> read_file(const fs::path& path, std::uint64_t max_bytes) {
  std::error_code error;
  if (fs::is_directory(path, error)) return Failure{"Is a directory"};
  auto too_large = [&](std::uint64_t size) {
    return Failure{"the file is " + std::to_string(size) + " bytes, more than the " +
                   std::to_string(max_bytes) + " bytes allowed"};
  };
  const std::uintmax_t size = fs::file_size(path, error);
  if (!error && size > max_bytes) return too_large(size);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const int saved = errno;
    return Failure{std::generic_category().message(saved != 0 ? saved : ENOENT)};
  }
  std::string content;
  char buffer[64 * 1024];
  while (in) {
    // One byte past the limit is enough to know the file is too large.
    const std::uint64_t room = max_bytes + 1 - content.size();
    in.read(buffer, static_cast<std::streamsize>(std::min<std::uint64_t>(sizeof buffer, room)));
    content.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (content.size() > max_bytes) {
      const std::uintmax_t now = fs::file_size(path, error);
      return too_large(error ? content.size() : std::max<std::uint64_t>(now, content.size()));
    }
  }
  if (in.bad()) return Failure{"read error"};
  return content;
}

Status write_file(const fs::path& path, std::string_view bytes) {
  if (auto writable = check_writable(path); !writable) return writable;

  const fs::path temporary = temporary_sibling(path);
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return Failure{std::generic_category().message(errno != 0 ? errno : EACCES)};
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      std::error_code ignored;
      fs::remove(temporary, ignored);
      return Failure{"write error: " + std::generic_category().message(errno != 0 ? errno : EIO)};
    }
  }
  if (auto flushed = flush_to_disk(temporary); !flushed) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return Failure{"write error: " + flushed.reason()};
  }
  std::error_code error;
  const auto old_status = fs::status(path, error);
  if (!error && fs::exists(old_status)) {
    fs::permissions(temporary, old_status.permissions(), error);
  }
  if (auto replaced = replace_file(temporary, path); !replaced) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return replaced;
  }
  return success();
}

#ifdef _WIN32
Status copy_file(const fs::path& source, const fs::path& target) {
  // CopyFileW keeps the times and attributes and reports the system's own reason.
  if (!CopyFileW(source.c_str(), target.c_str(), TRUE)) {
    return Failure{std::system_category().message(static_cast<int>(GetLastError()))};
  }
  return success();
}
#else
Status copy_file(const fs::path& source, const fs::path& target) {
  auto system_failure = [] { return Failure{std::generic_category().message(errno)}; };
  // Non-blocking, so that a named pipe cannot hang the open; it is refused just below.
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return system_failure();
  struct stat info {};
  if (::fstat(in, &info) != 0) {
    const Failure failure = system_failure();
    ::close(in);
    return failure;
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(in);
    return Failure{"not a regular file"};
  }
  const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    const Failure failure = system_failure();
    ::close(in);
    return failure;
  }

  // A read and write loop of our own: a short write then tells its real reason, where the
  // standard library's copy would only say "Input/output error".
  std::string buffer(256 * 1024, '\0');
  std::optional<Failure> failure;
  while (!failure) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failure = system_failure();
    if (got <= 0) break;
    for (ssize_t done = 0; done < got && !failure;) {
      const ssize_t put = ::write(out, buffer.data() + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0)
        failure = system_failure();
      else
        done += put;
    }
  }
  if (!failure) {
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    if (::fchmod(out, info.st_mode & 07777) != 0 || ::futimens(out, times) != 0) {
      failure = system_failure();
    }
  }
  if (::close(out) != 0 && !failure) failure = system_failure();
  ::close(in);
  if (failure) {
    ::unlink(target.c_str());
    return *failure;
  }
  return success();
}
#endif

bool is_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(fs::status(path, error));
}

std::string to_native_line_ends(std::string_view text) {
  std::string converted;
  converted.reserve(text.size());
  for (char c : text) {
    if (c == '\n') {
      converted += NATIVE_LINE_END;
    } else {
      converted += c;
    }
  }
  return converted;
}

}  // namespace platform
