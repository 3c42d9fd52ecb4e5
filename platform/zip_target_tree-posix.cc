// The target tree on POSIX systems: every folder is opened relative to its parent's descriptor
// with O_NOFOLLOW, and files are created there with O_EXCL, so no link inside the target is
// ever followed. The folder of the last member stays open: archives list the files of one
// folder together, so most members need no folder lookups at all.
#include "platform/zip_target_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/paths.h"
#include "platform/zip_member_names.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

std::string system_message(int code) {
  return std::generic_category().message(code);
}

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

}  // namespace

struct TargetFile::State {
  Descriptor file;
  SharedFolder folder;  // the folder holding it
  std::string name;
};

TargetFile::TargetFile(std::unique_ptr<State> state) : state_(std::move(state)) {}
TargetFile::TargetFile(TargetFile&& other) noexcept = default;
TargetFile& TargetFile::operator=(TargetFile&& other) noexcept = default;
TargetFile::~TargetFile() = default;

Status TargetFile::write(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(state_->file.get(), data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return Failure{system_message(errno)};
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return success();
}

Status TargetFile::finish() {
  if (state_->file.close() != 0) {
    const int saved = errno;
    ::unlinkat(state_->folder->get(), state_->name.c_str(), 0);
    return Failure{system_message(saved)};
  }
  return success();
}

void TargetFile::discard() {
  state_->file.reset();
  ::unlinkat(state_->folder->get(), state_->name.c_str(), 0);
}

struct TargetTree::State {
  SharedFolder root;
  SharedFolder cached;  // the folder of the last member
  std::vector<std::string> cached_parts;

  // Opens the folder made of the first `count` parts, creating what is missing. Refuses a
  // link or a file on the way.
  Result<SharedFolder> folder(const std::vector<std::string>& parts, std::size_t count,
                              std::string_view member) {
    if (count == 0) return root;
    std::vector<std::string> wanted(parts.begin(), parts.begin() + count);
    if (cached && wanted == cached_parts) return cached;
    cached.reset();
    cached_parts.clear();

    Descriptor current;
    for (std::size_t i = 0; i < count; ++i) {
      const int parent = i == 0 ? root->get() : current.get();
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
    cached = std::make_shared<const Descriptor>(std::move(current));
    cached_parts = std::move(wanted);
    return cached;
  }
};

Result<TargetTree> TargetTree::open(const fs::path& target) {
  std::error_code error;
  fs::create_directories(target, error);
  if (error) return Failure{to_utf8(target) + ": " + error.message()};
  // Opened following links: only the links inside the target are refused.
  auto root = std::make_shared<const Descriptor>(
      ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root->valid()) return Failure{to_utf8(target) + ": " + system_message(errno)};
  auto state = std::make_unique<State>();
  state->root = std::move(root);
  return TargetTree(std::move(state));
}

TargetTree::TargetTree(std::unique_ptr<State> state) : state_(std::move(state)) {}
TargetTree::TargetTree(TargetTree&& other) noexcept = default;
TargetTree& TargetTree::operator=(TargetTree&& other) noexcept = default;
TargetTree::~TargetTree() = default;

Status TargetTree::create_folder(const std::vector<std::string>& parts, std::string_view member) {
  auto folder = state_->folder(parts, parts.size(), member);
  if (!folder) return Failure{folder.reason()};
  return success();
}

Result<TargetFile> TargetTree::create_file(const std::vector<std::string>& parts,
                                           std::string_view member, bool executable) {
  auto shared_folder = state_->folder(parts, parts.size() - 1, member);
  if (!shared_folder) return Failure{shared_folder.reason()};
  const std::string& name = parts.back();
  constexpr int FLAGS = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  const mode_t mode = executable ? 0777 : 0666;  // less the umask
  const int folder = (*shared_folder)->get();
  Descriptor out(::openat(folder, name.c_str(), FLAGS, mode));
  if (!out.valid() && errno == EEXIST) {
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode)) {
      return Failure{std::string(member) + ": a folder stands where the archive has a file"};
    }
    if (::unlinkat(folder, name.c_str(), 0) != 0) {
      return Failure{std::string(member) +
                     ": cannot replace the existing file: " + system_message(errno)};
    }
    out = Descriptor(::openat(folder, name.c_str(), FLAGS, mode));
  }
  if (!out.valid()) return Failure{std::string(member) + ": " + system_message(errno)};
  return TargetFile(std::make_unique<TargetFile::State>(
      TargetFile::State{std::move(out), std::move(*shared_folder), name}));
}

}  // namespace platform
