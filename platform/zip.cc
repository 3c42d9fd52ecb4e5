// ZIP extraction on libzip. Member names are never trusted: each becomes a list of plain name
// parts below the target, and files are created through folders opened one part at a time
// without following links, so nothing is ever written outside the target. Members are streamed
// to disk in fixed-size chunks, so an archive of any size needs little memory; the data of big
// archives is written by several threads, while names are handled in archive order.
#include "platform/zip.h"

#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/paths.h"
#include "platform/unicode.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

// Size of one read from the archive and one write to disk.
constexpr std::size_t CHUNK_SIZE = 256 * 1024;

bool is_separator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';  // Windows takes both as separators, so both must split
#else
  return c == '/';
#endif
}

// Turns one part of a member path into a name the file system can hold; false when the part
// must be dropped.
bool clean_part(std::string& part) {
#ifdef _WIN32
  // ':' would address an alternate data stream; the others cannot stand in Windows names.
  for (char& c : part) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || c == ':' || c == '<' || c == '>' || c == '|' || c == '"' || c == '?' ||
        c == '*') {
      c = '_';
    }
  }
  // Windows drops trailing dots and spaces itself, which would make "..." or "a." alias others.
  while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.pop_back();
  // Device names (CON, NUL, COM1, ... also with an extension) open a device, not a file.
  std::string stem = part.substr(0, part.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const bool numbered = stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
                        stem[3] >= '1' && stem[3] <= '9';
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || numbered) {
    part.insert(0, "_");
  }
#endif
  return !part.empty() && part != "." && part != "..";
}

struct MemberPath {
  std::vector<std::string> parts;  // folders, then the file's name (for a file member)
  bool folder = false;             // the member is a folder entry (its name ends in a separator)
};

// The member's place below the target: no drive letter, no leading separators, no empty, "."
// or ".." parts ("a/../b" becomes a/b).
MemberPath member_path(std::string_view name) {
  MemberPath path;
  path.folder = !name.empty() && is_separator(name.back());
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    name.remove_prefix(2);
  }
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !is_separator(name[end])) ++end;
    std::string part(name.substr(start, end - start));
    if (clean_part(part)) path.parts.push_back(std::move(part));
    start = end + 1;
  }
  return path;
}

std::string joined(const std::vector<std::string>& parts, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += '/';
    text += parts[i];
  }
  return text;
}

std::string system_message(int code) {
  return std::generic_category().message(code);
}

std::string libzip_message(zip_error_t* error) {
  return zip_error_strerror(error);
}

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct MemberCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using MemberReader = std::unique_ptr<zip_file_t, MemberCloser>;

#ifndef _WIN32

// An open file descriptor, closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now, reporting the system's verdict (errno on failure).
  int close() { return ::close(std::exchange(fd_, -1)); }
  void reset() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

 private:
  int fd_;
};

int open_folder_at(int parent, const std::string& name) {
  return ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// An open folder of the target, shared by the files being written into it.
using SharedFolder = std::shared_ptr<const Descriptor>;

// A member's file, created empty, while its data is written. The failed file is removed, so no
// half-written file stays behind.
struct OutputFile {
  Descriptor file;
  SharedFolder folder;  // the folder holding it
  std::string name;

  Status write(const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t written = ::write(file.get(), data, size);
      if (written < 0) {
        if (errno == EINTR) continue;
        return Failure{system_message(errno)};
      }
      data += written;
      size -= static_cast<std::size_t>(written);
    }
    return success();
  }

  // Closes the finished file; a file the system fails to close is removed.
  Status finish() {
    if (file.close() != 0) {
      const int saved = errno;
      ::unlinkat(folder->get(), name.c_str(), 0);
      return Failure{system_message(saved)};
    }
    return success();
  }

  void discard() {
    file.reset();
    ::unlinkat(folder->get(), name.c_str(), 0);
  }
};

// The target tree, with the folder of the last member kept open: archives list the files of
// one folder together, so most members need no folder lookups at all.
class TargetTree {
 public:
  static Result<TargetTree> open(const fs::path& target) {
    std::error_code error;
    fs::create_directories(target, error);
    if (error) return Failure{to_utf8(target) + ": " + error.message()};
    // The target itself may be a link (the player's choice of where the game lives); only
    // links inside it are never followed.
    auto root = std::make_shared<const Descriptor>(
        ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root->valid()) return Failure{to_utf8(target) + ": " + system_message(errno)};
    return TargetTree(std::move(root));
  }

  // Opens the folder made of the first `count` parts, creating what is missing. Refuses a
  // link or a file on the way.
  Result<SharedFolder> folder(const std::vector<std::string>& parts, std::size_t count,
                              std::string_view member) {
    if (count == 0) return root_;
    std::vector<std::string> wanted(parts.begin(), parts.begin() + count);
    if (cached_ && wanted == cached_parts_) return cached_;
    cached_.reset();
    cached_parts_.clear();

    Descriptor current;
    for (std::size_t i = 0; i < count; ++i) {
      const int parent = i == 0 ? root_->get() : current.get();
      int fd = open_folder_at(parent, parts[i]);
      if (fd < 0 && errno == ENOENT) {
        if (::mkdirat(parent, parts[i].c_str(), 0777) != 0 && errno != EEXIST) {
          return Failure{std::string(member) + ": cannot create the folder " +
                         joined(parts, i + 1) + ": " + system_message(errno)};
        }
        fd = open_folder_at(parent, parts[i]);
      }
      if (fd < 0) {
        const int saved = errno;
        struct stat info {};
        if (::fstatat(parent, parts[i].c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
          if (S_ISLNK(info.st_mode)) {
            return Failure{std::string(member) + ": " + joined(parts, i + 1) +
                           " is a symbolic link; the archive may not write through it"};
          }
          if (!S_ISDIR(info.st_mode)) {
            return Failure{std::string(member) + ": " + joined(parts, i + 1) +
                           " is a file where the archive needs a folder"};
          }
        }
        return Failure{std::string(member) + ": cannot open the folder " + joined(parts, i + 1) +
                       ": " + system_message(saved)};
      }
      current = Descriptor(fd);
    }
    cached_ = std::make_shared<const Descriptor>(std::move(current));
    cached_parts_ = std::move(wanted);
    return cached_;
  }

  // A new, empty file `name` in `folder` for the member's data. An existing file of that name is
  // replaced (removed first, so neither a link nor a hard link is ever written through); a
  // folder of that name is refused.
  Result<OutputFile> create_file(const SharedFolder& shared_folder, const std::string& name,
                                 std::string_view member, bool executable) {
    constexpr int FLAGS = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    const mode_t mode = executable ? 0777 : 0666;  // less the umask
    const int folder = shared_folder->get();
    Descriptor out(::openat(folder, name.c_str(), FLAGS, mode));
    if (!out.valid() && errno == EEXIST) {
      struct stat info {};
      if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISDIR(info.st_mode)) {
        return Failure{std::string(member) + ": a folder stands where the archive has a file"};
      }
      if (::unlinkat(folder, name.c_str(), 0) != 0) {
        return Failure{std::string(member) +
                       ": cannot replace the existing file: " + system_message(errno)};
      }
      out = Descriptor(::openat(folder, name.c_str(), FLAGS, mode));
    }
    if (!out.valid()) return Failure{std::string(member) + ": " + system_message(errno)};
    // The file holds on to its folder, so it can be removed again from any thread while the
    // tree moves on to other folders.
    return OutputFile{std::move(out), shared_folder, name};
  }

 private:
  explicit TargetTree(SharedFolder root) : root_(std::move(root)) {}

  SharedFolder root_;
  SharedFolder cached_;
  std::vector<std::string> cached_parts_;
};

#else  // _WIN32

std::string windows_message(DWORD code) {
  return std::system_category().message(static_cast<int>(code));
}

// A member's file, created empty, while its data is written. The failed file is removed, so no
// half-written file stays behind.
class OutputFile {
 public:
  OutputFile(HANDLE handle, fs::path path) : handle_(handle), path_(std::move(path)) {}
  OutputFile(OutputFile&& other) noexcept
      : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)),
        path_(std::move(other.path_)) {}
  OutputFile& operator=(OutputFile&&) = delete;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }

  Status write(const char* data, std::size_t size) {
    while (size > 0) {
      DWORD written = 0;
      const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
      if (!WriteFile(handle_, data, wanted, &written, nullptr)) {
        return Failure{windows_message(GetLastError())};
      }
      data += written;
      size -= written;
    }
    return success();
  }

  // Closes the finished file; a file the system fails to close is removed.
  Status finish() {
    if (!CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE))) {
      const DWORD code = GetLastError();
      DeleteFileW(path_.c_str());
      return Failure{windows_message(code)};
    }
    return success();
  }

  void discard() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE));
    DeleteFileW(path_.c_str());
  }

 private:
  HANDLE handle_;
  fs::path path_;
};

// The target tree on Windows: each folder on the way is looked at before it is used, and one
// that is a reparse point (a symbolic link or a junction) is refused.
class TargetTree {
 public:
  static Result<TargetTree> open(const fs::path& target) {
    std::error_code error;
    fs::create_directories(target, error);
    if (error) return Failure{to_utf8(target) + ": " + error.message()};
    if (!fs::is_directory(target, error)) {
      return Failure{to_utf8(target) + ": " + windows_message(ERROR_DIRECTORY)};
    }
    return TargetTree(target);
  }

  Result<fs::path> folder(const std::vector<std::string>& parts, std::size_t count,
                          std::string_view member) {
    fs::path current = root_;
    for (std::size_t i = 0; i < count; ++i) {
      current /= to_path(parts[i]);
      DWORD attributes = GetFileAttributesW(current.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (!CreateDirectoryW(current.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
          return Failure{std::string(member) + ": cannot create the folder " +
                         joined(parts, i + 1) + ": " + windows_message(GetLastError())};
        }
        attributes = GetFileAttributesW(current.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
          return Failure{std::string(member) + ": cannot open the folder " + joined(parts, i + 1) +
                         ": " + windows_message(GetLastError())};
        }
      }
      if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        return Failure{std::string(member) + ": " + joined(parts, i + 1) +
                       " is a symbolic link; the archive may not write through it"};
      }
      if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return Failure{std::string(member) + ": " + joined(parts, i + 1) +
                       " is a file where the archive needs a folder"};
      }
    }
    return current;
  }

  Result<OutputFile> create_file(const fs::path& folder, const std::string& name,
                                 std::string_view member, bool /*executable*/) {
    fs::path file = folder / to_path(name);
    const DWORD attributes = GetFileAttributesW(file.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      const bool link = attributes & FILE_ATTRIBUTE_REPARSE_POINT;
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !link) {
        return Failure{std::string(member) + ": a folder stands where the archive has a file"};
      }
      // Replaced, never written through: a link (to a file or a folder) goes, not its target.
      if (attributes & FILE_ATTRIBUTE_READONLY) {
        SetFileAttributesW(file.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
      }
      const BOOL removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(file.c_str())
                                                                   : DeleteFileW(file.c_str());
      if (!removed) {
        return Failure{std::string(member) +
                       ": cannot replace the existing file: " + windows_message(GetLastError())};
      }
    }
    HANDLE out = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
      return Failure{std::string(member) + ": " + windows_message(GetLastError())};
    }
    return OutputFile(out, std::move(file));
  }

 private:
  explicit TargetTree(fs::path root) : root_(std::move(root)) {}

  fs::path root_;
};

#endif  // _WIN32

// The archive file as a libzip source. libzip reads compressed data a few kilobytes at a time
// and repositions before every read; its own file source turns each into system calls. This one
// reads the file in CHUNK_SIZE pieces at explicit offsets and serves the small reads from that
// piece, so repositioning costs nothing.
class ArchiveFile {
 public:
  static Result<std::unique_ptr<ArchiveFile>> open(const fs::path& path) {
    std::unique_ptr<ArchiveFile> file(new ArchiveFile);
    zip_error_init(&file->error_);  // first: the destructor finishes it on every way out
#ifdef _WIN32
    file->handle_ = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file->handle_ == INVALID_HANDLE_VALUE) return Failure{windows_message(GetLastError())};
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file->handle_, &size)) return Failure{windows_message(GetLastError())};
    file->size_ = static_cast<zip_uint64_t>(size.QuadPart);
#else
    file->fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file->fd_ < 0) return Failure{system_message(errno)};
    struct stat info {};
    if (::fstat(file->fd_, &info) != 0) return Failure{system_message(errno)};
    file->size_ = static_cast<zip_uint64_t>(info.st_size);
#endif
    file->piece_.resize(CHUNK_SIZE);
    return file;
  }

  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;
  ~ArchiveFile() {
#ifdef _WIN32
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
#else
    if (fd_ >= 0) ::close(fd_);
#endif
    zip_error_fini(&error_);
  }

  static zip_int64_t callback(void* state, void* data, zip_uint64_t length,
                              zip_source_cmd_t command) {
    auto* file = static_cast<ArchiveFile*>(state);
    switch (command) {
      case ZIP_SOURCE_OPEN:
        file->position_ = 0;
        return 0;
      case ZIP_SOURCE_READ:
        return file->read(static_cast<char*>(data), length);
      case ZIP_SOURCE_CLOSE:
        return 0;
      case ZIP_SOURCE_STAT: {
        auto* stat = static_cast<zip_stat_t*>(data);
        zip_stat_init(stat);
        stat->size = file->size_;
        stat->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&file->error_, data, length);
      case ZIP_SOURCE_FREE:
        delete file;
        return 0;
      case ZIP_SOURCE_SEEK: {
        const zip_int64_t position = zip_source_seek_compute_offset(file->position_, file->size_,
                                                                    data, length, &file->error_);
        if (position < 0) return -1;
        file->position_ = static_cast<zip_uint64_t>(position);
        return 0;
      }
      case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(file->position_);
      case ZIP_SOURCE_ACCEPT_EMPTY:
        return 0;  // an empty file is no archive
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS,
                                              ZIP_SOURCE_ACCEPT_EMPTY, -1);
      default:
        zip_error_set(&file->error_, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

 private:
  ArchiveFile() = default;

  zip_int64_t read(char* data, zip_uint64_t length) {
    if (position_ >= size_) return 0;
    length = std::min(length, size_ - position_);
    if (position_ < piece_start_ || position_ >= piece_start_ + piece_length_) {
      if (length >= piece_.size()) {  // a large read needs no copy through the piece
        const zip_int64_t got = read_at(position_, data, length);
        if (got > 0) position_ += static_cast<zip_uint64_t>(got);
        return got;
      }
      const zip_int64_t got = read_at(position_, piece_.data(), piece_.size());
      if (got <= 0) return got;
      piece_start_ = position_;
      piece_length_ = static_cast<zip_uint64_t>(got);
    }
    const zip_uint64_t offset = position_ - piece_start_;
    const zip_uint64_t count = std::min(length, piece_length_ - offset);
    std::memcpy(data, piece_.data() + offset, static_cast<std::size_t>(count));
    position_ += count;
    return static_cast<zip_int64_t>(count);
  }

  // Reads up to `length` bytes at `offset`; -1 after setting the error.
  zip_int64_t read_at(zip_uint64_t offset, char* data, zip_uint64_t length) {
#ifdef _WIN32
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    where.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const DWORD wanted = static_cast<DWORD>(std::min<zip_uint64_t>(length, 1u << 30));
    if (!ReadFile(handle_, data, wanted, &got, &where) && GetLastError() != ERROR_HANDLE_EOF) {
      zip_error_set(&error_, ZIP_ER_READ, EIO);
      return -1;
    }
    return static_cast<zip_int64_t>(got);
#else
    for (;;) {
      const ssize_t got =
          ::pread(fd_, data, static_cast<std::size_t>(length), static_cast<off_t>(offset));
      if (got >= 0) return static_cast<zip_int64_t>(got);
      if (errno == EINTR) continue;
      zip_error_set(&error_, ZIP_ER_READ, errno);
      return -1;
    }
#endif
  }

#ifdef _WIN32
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
  int fd_ = -1;
#endif
  zip_uint64_t size_ = 0;
  zip_uint64_t position_ = 0;
  std::vector<char> piece_;
  zip_uint64_t piece_start_ = 0;
  zip_uint64_t piece_length_ = 0;
  zip_error_t error_;
};

// Opens the archive held by `source`, which the archive then owns (and frees even on failure).
Result<Archive> open_archive(zip_source_t* source) {
  zip_error_t error;
  zip_error_init(&error);
  Archive archive(zip_open_from_source(source, ZIP_RDONLY, &error));
  if (!archive) {
    zip_source_free(source);
    std::string reason = libzip_message(&error);
    zip_error_fini(&error);
    return Failure{reason};
  }
  zip_error_fini(&error);
  return archive;
}

Result<Archive> open_archive_file(const fs::path& path) {
  std::error_code kind_error;
  if (fs::is_directory(path, kind_error)) return Failure{system_message(EISDIR)};
  auto file = ArchiveFile::open(path);
  if (!file) return Failure{file.reason()};
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_function_create(ArchiveFile::callback, file->get(), &error);
  if (source == nullptr) {
    std::string reason = libzip_message(&error);
    zip_error_fini(&error);
    return Failure{reason};
  }
  file->release();  // the source owns it now and frees it with itself
  zip_error_fini(&error);
  return open_archive(source);
}

Result<Archive> open_archive_bytes(std::string_view bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) {
    std::string reason = libzip_message(&error);
    zip_error_fini(&error);
    return Failure{reason};
  }
  zip_error_fini(&error);
  return open_archive(source);
}

// Opens one more handle on the same archive, for a thread of its own.
using ArchiveOpener = std::function<Result<Archive>()>;

// Archives holding at least this much data, in members of at least this size on average, are
// written by several threads. Handing a member over to a thread costs about as much as writing
// a few kilobytes, so archives of many small files are written faster by the caller alone.
constexpr zip_uint64_t PARALLEL_BYTES = 16u << 20;
constexpr zip_uint64_t PARALLEL_MEMBER_BYTES = 64u << 10;
constexpr unsigned MAX_WRITER_THREADS = 4;
// Members waiting for a writer, at most; each holds its created file open.
constexpr std::size_t MAX_WAITING = 64;

// How many threads should write the archive's members: none (the caller writes them) for a
// single processor or an archive that would not gain from them.
std::size_t writer_threads(zip_t* archive) {
  const unsigned processors = std::min(std::thread::hardware_concurrency(), MAX_WRITER_THREADS);
  if (processors < 2) return 0;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  zip_uint64_t bytes = 0;
  zip_uint64_t files = 0;
  for (zip_int64_t index = 0; index < count; ++index) {
    zip_stat_t stat;
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0) continue;
    if ((stat.valid & ZIP_STAT_NAME) && stat.name[0] != '\0' &&
        stat.name[std::strlen(stat.name) - 1] == '/') {
      continue;  // a folder
    }
    ++files;
    // Sizes come from the archive: one member's claim counts for no more than the threshold.
    if (stat.valid & ZIP_STAT_SIZE) bytes += std::min(stat.size, PARALLEL_BYTES);
  }
  const bool parallel = bytes >= PARALLEL_BYTES && bytes / files >= PARALLEL_MEMBER_BYTES;
  return parallel ? processors : 0;
}

// A file member whose file is in place, waiting for its data.
struct FileJob {
  zip_uint64_t index = 0;
  std::string member;
  OutputFile out;
};

// Reads one member into its file.
Status write_member(zip_t* archive, FileJob& job, std::vector<char>& buffer) {
  MemberReader reader(zip_fopen_index(archive, job.index, 0));
  if (!reader) {
    job.out.discard();
    return Failure{job.member + ": " + libzip_message(zip_get_error(archive))};
  }
  for (;;) {
    const zip_int64_t got = zip_fread(reader.get(), buffer.data(), buffer.size());
    if (got < 0) {
      job.out.discard();
      return Failure{job.member + ": " + zip_file_strerror(reader.get())};
    }
    if (got == 0) break;
    if (auto written = job.out.write(buffer.data(), static_cast<std::size_t>(got)); !written) {
      job.out.discard();
      return Failure{job.member + ": " + written.reason()};
    }
  }
  if (auto finished = job.out.finish(); !finished) {
    return Failure{job.member + ": " + finished.reason()};
  }
  return success();
}

// Writes the members' data, on worker threads when there are any. The caller does everything
// that involves names, in archive order (folders, creating each file, replacing old ones), so
// the outcome is that of writing one member after the other: the workers only fill files that
// are already in place, each reading through its own handle on the archive (libzip handles are
// not shared between threads). After a failure, members later in the archive are no longer
// written (their files are removed), and the failure reported is that of the first member in
// archive order.
class MemberWriters {
 public:
  MemberWriters(zip_t* archive, ArchiveOpener reopen, std::size_t threads)
      : archive_(archive), reopen_(std::move(reopen)), buffer_(CHUNK_SIZE) {
    try {
      for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // No more threads to be had: the ones there are (or the caller alone) do the work.
    }
  }

  MemberWriters(const MemberWriters&) = delete;
  MemberWriters& operator=(const MemberWriters&) = delete;

  ~MemberWriters() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    job_waiting_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  void write(FileJob job) {
    if (threads_.empty()) {
      if (auto written = write_member(archive_, job, buffer_); !written) {
        record_failure(job.index, written.reason());
      }
      return;
    }
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return waiting_.size() < MAX_WAITING; });
    waiting_.push_back(std::move(job));
    lock.unlock();
    job_waiting_.notify_one();
  }

  bool failed() {
    std::lock_guard lock(mutex_);
    return failure_.has_value();
  }

  // Waits until every member handed over is written; the failure of the first one in archive
  // order, if any failed.
  Status wait() {
    std::unique_lock lock(mutex_);
    all_done_.wait(lock, [&] { return waiting_.empty() && busy_ == 0; });
    if (failure_) return Failure{failure_->second};
    return success();
  }

 private:
  void work() {
    Archive own;
    std::vector<char> buffer(CHUNK_SIZE);
    std::unique_lock lock(mutex_);
    for (;;) {
      job_waiting_.wait(lock, [&] { return closing_ || !waiting_.empty(); });
      if (waiting_.empty()) return;
      FileJob job = std::move(waiting_.front());
      waiting_.pop_front();
      ++busy_;
      const bool after_failure = failure_ && failure_->first < job.index;
      lock.unlock();
      room_.notify_one();

      Status status = success();
      if (after_failure) {
        job.out.discard();
      } else {
        status = write_member_through(own, job, buffer);
      }

      lock.lock();
      if (!status) note_failure(job.index, status.reason());
      --busy_;
      if (waiting_.empty() && busy_ == 0) all_done_.notify_all();
    }
  }

  // Writes the member through the thread's own handle on the archive, opened at its first job.
  Status write_member_through(Archive& own, FileJob& job, std::vector<char>& buffer) {
    if (!own) {
      auto opened = reopen_();
      if (!opened) {
        job.out.discard();
        return Failure{job.member + ": " + opened.reason()};
      }
      own = std::move(*opened);
    }
    return write_member(own.get(), job, buffer);
  }

  void record_failure(zip_uint64_t index, const std::string& reason) {
    std::lock_guard lock(mutex_);
    note_failure(index, reason);
  }

  // Keeps the failure of the earliest member. Called with the mutex held.
  void note_failure(zip_uint64_t index, const std::string& reason) {
    if (!failure_ || index < failure_->first) failure_.emplace(index, reason);
  }

  zip_t* archive_;  // the caller's handle, used only when there are no worker threads
  ArchiveOpener reopen_;
  std::vector<char> buffer_;
  std::vector<std::thread> threads_;

  std::mutex mutex_;
  std::condition_variable job_waiting_;
  std::condition_variable room_;
  std::condition_variable all_done_;
  std::deque<FileJob> waiting_;
  std::size_t busy_ = 0;
  bool closing_ = false;
  std::optional<std::pair<zip_uint64_t, std::string>> failure_;
};

// The key under which two member paths name the same file: Windows' names ignore case.
std::string same_file_key(const std::vector<std::string>& parts) {
#ifdef _WIN32
  return to_lower(joined(parts, parts.size()));
#else
  return joined(parts, parts.size());
#endif
}

Result<ExtractedArchive> extract_all(zip_t* archive, ArchiveOpener reopen, const fs::path& target) {
  auto tree = TargetTree::open(target);
  if (!tree) return Failure{tree.reason()};

  ExtractedArchive extracted;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  extracted.member_count = count > 0 ? static_cast<std::size_t>(count) : 0;
  MemberWriters writers(archive, std::move(reopen), writer_threads(archive));
  // A failure here, at a later member than any handed to the writers, is reported only when
  // none of those failed.
  auto fail = [&](std::string reason) -> Result<ExtractedArchive> {
    if (auto earlier = writers.wait(); !earlier) return Failure{earlier.reason()};
    return Failure{std::move(reason)};
  };
  std::unordered_set<std::string> files;

  for (zip_int64_t index = 0; index < count && !writers.failed(); ++index) {
    const auto position = static_cast<zip_uint64_t>(index);
    const char* raw_name = zip_get_name(archive, position, ZIP_FL_ENC_GUESS);
    if (raw_name == nullptr) return fail(libzip_message(zip_get_error(archive)));
    const std::string member = raw_name;
    if (index == 0) extracted.first_member = member;

    // A member stored as a symbolic link needs no special case: its data is the link text,
    // which is written like any file's data, and no link is ever made.
    const MemberPath path = member_path(member);
    if (path.parts.empty()) continue;  // names nothing below the target: nothing to write
    if (path.folder) {
      auto folder = tree->folder(path.parts, path.parts.size(), member);
      if (!folder) return fail(folder.reason());
      continue;
    }

    auto folder = tree->folder(path.parts, path.parts.size() - 1, member);
    if (!folder) return fail(folder.reason());
    // A second member of the same path replaces the first one's file: that one is finished
    // first, so it is never replaced while it is still being written.
    if (!files.insert(same_file_key(path.parts)).second) {
      if (auto earlier = writers.wait(); !earlier) return Failure{earlier.reason()};
    }
    // Archives made on Unix carry permission bits: an executable member stays executable.
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    const bool executable =
        zip_file_get_external_attributes(archive, position, 0, &system, &attributes) == 0 &&
        system == ZIP_OPSYS_UNIX && ((attributes >> 16) & 0111) != 0;
    auto out = tree->create_file(*folder, path.parts.back(), member, executable);
    if (!out) return fail(out.reason());
    writers.write(FileJob{position, member, std::move(*out)});
  }
  if (auto written = writers.wait(); !written) return Failure{written.reason()};
  return extracted;
}

}  // namespace

Result<ExtractedArchive> extract_zip_file(const fs::path& archive, const fs::path& target) {
  auto opened = open_archive_file(archive);
  if (!opened) return Failure{opened.reason()};
  return extract_all(
      opened->get(), [archive] { return open_archive_file(archive); }, target);
}

Result<ExtractedArchive> extract_zip_bytes(std::string_view archive_bytes, const fs::path& target) {
  auto opened = open_archive_bytes(archive_bytes);
  if (!opened) return Failure{opened.reason()};
  return extract_all(
      opened->get(), [archive_bytes] { return open_archive_bytes(archive_bytes); }, target);
}

}  // namespace platform
