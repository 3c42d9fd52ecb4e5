// ZIP extraction on libzip: opening the archive (from memory, or from a file through a source
// of our own), reading its members and the threads that write their data. Where a member lands
// is left to the member-name rules, creating its folders and file to the target tree. Members
// are streamed to disk in fixed-size chunks, so an archive of any size needs little memory; the
// data of big archives is written by several threads, while names are handled in archive order.
#include "platform/zip.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/paths.h"
#include "platform/zip_input_file.h"
#include "platform/zip_member_names.h"
#include "platform/zip_raw_decoders.h"
#include "platform/zip_target_tree.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

// Size of one read from the archive and one write to disk.
constexpr std::size_t CHUNK_SIZE = 256 * 1024;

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

// The archive file as a libzip source. libzip reads compressed data a few kilobytes at a time
// and repositions before every read; its own file source turns each into system calls. This one
// reads the file in CHUNK_SIZE pieces at explicit offsets and serves the small reads from that
// piece, so repositioning costs nothing.
class ArchiveFile {
 public:
  static Result<std::unique_ptr<ArchiveFile>> open(const fs::path& path) {
    auto input = InputFile::open(path);
    if (!input) return Failure{input.reason()};
    return std::unique_ptr<ArchiveFile>(new ArchiveFile(std::move(*input)));
  }

  zip_uint64_t size() const { return size_; }

  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;
  ~ArchiveFile() { zip_error_fini(&error_); }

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
  explicit ArchiveFile(InputFile input)
      : input_(std::move(input)), size_(input_.size()), piece_(CHUNK_SIZE) {
    zip_error_init(&error_);
  }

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
    const InputFile::Read got = input_.read_at(offset, data, static_cast<std::size_t>(length));
    if (got.error != 0) {
      zip_error_set(&error_, ZIP_ER_READ, got.error);
      return -1;
    }
    return static_cast<zip_int64_t>(got.bytes);
  }

  InputFile input_;
  zip_uint64_t size_;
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

// Opens the archive file; `size`, when given, receives the file's size.
Result<Archive> open_archive_file(const fs::path& path, zip_uint64_t* size = nullptr) {
  std::error_code kind_error;
  if (fs::is_directory(path, kind_error)) return Failure{system_message(EISDIR)};
  auto file = ArchiveFile::open(path);
  if (!file) return Failure{file.reason()};
  if (size != nullptr) *size = (*file)->size();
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
  // What the central directory says the member unpacks to: it may not write more.
  zip_uint64_t declared_size = 0;
  TargetFile out;
};

// A member packed with a method this libzip leaves out, decoded from its raw data. Size and CRC
// (from the member's `stat`) are checked as libzip checks them for the methods it reads.
Status write_raw_decoded_member(zip_t* archive, const zip_stat_t& stat, FileJob& job,
                                RawDecoder& decoder, std::vector<char>& buffer) {
  const auto fail = [&](const std::string& reason) -> Status {
    job.out.discard();
    return Failure{job.member + ": " + reason};
  };
  MemberReader reader(zip_fopen_index(archive, job.index, ZIP_FL_COMPRESSED));
  if (!reader) return fail(libzip_message(zip_get_error(archive)));

  std::vector<std::uint8_t> packed(CHUNK_SIZE);
  std::span<const std::uint8_t> pending;
  const std::span<std::uint8_t> out(reinterpret_cast<std::uint8_t*>(buffer.data()), buffer.size());
  bool input_done = false;
  zip_uint64_t written_so_far = 0;
  uLong crc = crc32(0, nullptr, 0);
  for (;;) {
    if (pending.empty() && !input_done) {
      const zip_int64_t got = zip_fread(reader.get(), packed.data(), packed.size());
      if (got < 0) return fail(zip_file_strerror(reader.get()));
      input_done = got == 0;
      pending = std::span<const std::uint8_t>(packed.data(), static_cast<std::size_t>(got));
    }
    const DecodeStep step = decoder.step(pending, input_done, out);
    pending = pending.subspan(step.consumed);
    written_so_far += step.produced;
    if (written_so_far > job.declared_size) {
      return fail("holds more than the " + std::to_string(job.declared_size) +
                  " bytes it declares");
    }
    crc = crc32(crc, out.data(), static_cast<uInt>(step.produced));
    if (auto written = job.out.write(buffer.data(), step.produced); !written) {
      return fail(written.reason());
    }
    if (!step.damage.empty()) return fail(step.damage);
    if (step.ended) break;
    // A decoder that gets nowhere with all the data it can have has come to its end.
    if (step.consumed == 0 && step.produced == 0 && (input_done || !pending.empty())) break;
  }
  if (written_so_far != job.declared_size || ((stat.valid & ZIP_STAT_CRC) && crc != stat.crc)) {
    return fail(std::string(decoder.method_name()) +
                " data is damaged (its size or CRC does not match)");
  }
  if (auto finished = job.out.finish(); !finished) return fail(finished.reason());
  return success();
}

// Reads one member into its file.
Status write_member(zip_t* archive, FileJob& job, std::vector<char>& buffer) {
  MemberReader reader(zip_fopen_index(archive, job.index, 0));
  if (!reader && zip_error_code_zip(zip_get_error(archive)) == ZIP_ER_COMPNOTSUPP) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, job.index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_COMP_METHOD)) {
      if (const auto decoder = raw_decoder(stat.comp_method, job.declared_size)) {
        zip_error_clear(archive);
        return write_raw_decoded_member(archive, stat, job, *decoder, buffer);
      }
    }
  }
  if (!reader) {
    job.out.discard();
    return Failure{job.member + ": " + libzip_message(zip_get_error(archive))};
  }
  zip_uint64_t written_so_far = 0;
  for (;;) {
    const zip_int64_t got = zip_fread(reader.get(), buffer.data(), buffer.size());
    if (got < 0) {
      job.out.discard();
      return Failure{job.member + ": " + zip_file_strerror(reader.get())};
    }
    if (got == 0) break;
    written_so_far += static_cast<zip_uint64_t>(got);
    if (written_so_far > job.declared_size) {
      job.out.discard();
      return Failure{job.member + ": holds more than the " + std::to_string(job.declared_size) +
                     " bytes it declares"};
    }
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

// a + b, held at the largest value instead of wrapping around.
zip_uint64_t saturated_sum(zip_uint64_t a, zip_uint64_t b) {
  return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

// True when `unpacked` is more than `ratio` times `packed`, for amounts worth judging. A ratio
// of 0 allows nothing worth judging.
bool over_ratio(zip_uint64_t unpacked, zip_uint64_t packed, zip_uint64_t ratio) {
  if (unpacked < RATIO_FLOOR_BYTES) return false;
  if (ratio == 0) return true;
  if (packed > UINT64_MAX / ratio) return false;
  return unpacked > packed * ratio;
}

// Holds the sizes the central directory declares to the limits, before anything is written.
// Every member counts, folders too: their declared sizes are zero in any real archive.
Status check_declared_sizes(zip_t* archive, zip_uint64_t archive_size, const fs::path& target,
                            const UnpackLimits& limits) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  zip_uint64_t total = 0;
  for (zip_int64_t index = 0; index < count; ++index) {
    zip_stat_t stat;
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0) continue;
    if (!(stat.valid & ZIP_STAT_SIZE)) continue;
    total = saturated_sum(total, stat.size);
    if ((stat.valid & ZIP_STAT_COMP_SIZE) &&
        over_ratio(stat.size, stat.comp_size, limits.max_packing_ratio)) {
      const std::string name = (stat.valid & ZIP_STAT_NAME) ? stat.name : "";
      return Failure{name + ": declares " + readable_size(stat.size) + " of content packed into " +
                     readable_size(stat.comp_size) + ", more than " +
                     std::to_string(limits.max_packing_ratio) + " times its packed size"};
    }
  }
  if (total > limits.max_unpacked_bytes) {
    return Failure{"the archive declares " + readable_size(total) + " of content, more than the " +
                   readable_size(limits.max_unpacked_bytes) + " allowed"};
  }
  if (over_ratio(total, archive_size, limits.max_packing_ratio)) {
    return Failure{"the archive declares " + readable_size(total) + " of content in " +
                   readable_size(archive_size) + ", more than " +
                   std::to_string(limits.max_packing_ratio) + " times its size"};
  }
  if (total == 0) return success();
  auto available = limits.free_space(target);
  if (!available) {
    return Failure{"cannot tell the free space of " + to_utf8(target) + ": " + available.reason()};
  }
  if (total > *available) {
    return Failure{"not enough free space: the archive needs " + readable_size(total) + ", " +
                   readable_size(*available) + " is free"};
  }
  return success();
}

Result<ExtractedArchive> extract_all(zip_t* archive, zip_uint64_t archive_size,
                                     ArchiveOpener reopen, const fs::path& target,
                                     const UnpackLimits& limits) {
  auto tree = TargetTree::open(target);
  if (!tree) return Failure{tree.reason()};
  if (auto fits = check_declared_sizes(archive, archive_size, target, limits); !fits) {
    return Failure{fits.reason()};
  }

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
    const MemberPath path = member_path(member, NATIVE_NAME_RULES);
    if (path.parts.empty()) continue;  // names nothing below the target: nothing to write
    if (path.folder) {
      if (auto made = tree->create_folder(path.parts, member); !made) return fail(made.reason());
      continue;
    }

    // A second member of the same file (on Windows also one differing only in letter case)
    // replaces the first one's file: that one is finished first, so two writers never share a
    // file and it is never replaced while it is still being written.
    if (!files.insert(same_file_key(path.parts, NATIVE_NAME_RULES)).second) {
      if (auto earlier = writers.wait(); !earlier) return Failure{earlier.reason()};
    }
    // Archives made on Unix carry permission bits: an executable member stays executable.
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    const bool executable =
        zip_file_get_external_attributes(archive, position, 0, &system, &attributes) == 0 &&
        system == ZIP_OPSYS_UNIX && ((attributes >> 16) & 0111) != 0;
    zip_stat_t stat;
    zip_uint64_t declared_size = 0;
    if (zip_stat_index(archive, position, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE)) {
      declared_size = stat.size;
    }
    auto out = tree->create_file(path.parts, member, executable);
    if (!out) return fail(out.reason());
    writers.write(FileJob{position, member, declared_size, std::move(*out)});
  }
  if (auto written = writers.wait(); !written) return Failure{written.reason()};
  return extracted;
}

}  // namespace

Result<ExtractedArchive> extract_zip_file(const fs::path& archive, const fs::path& target,
                                          const UnpackLimits& limits) {
  zip_uint64_t archive_size = 0;
  auto opened = open_archive_file(archive, &archive_size);
  if (!opened) return Failure{opened.reason()};
  return extract_all(
      opened->get(), archive_size, [archive] { return open_archive_file(archive); }, target,
      limits);
}

Result<ExtractedArchive> extract_zip_bytes(std::string_view archive_bytes, const fs::path& target,
                                           const UnpackLimits& limits) {
  auto opened = open_archive_bytes(archive_bytes);
  if (!opened) return Failure{opened.reason()};
  return extract_all(
      opened->get(), archive_bytes.size(),
      [archive_bytes] { return open_archive_bytes(archive_bytes); }, target, limits);
}

}  // namespace platform
