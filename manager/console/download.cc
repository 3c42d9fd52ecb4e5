// Downloads into memory or a file and keeps a one-line progress display on the terminal meanwhile.
// The line is redrawn in place with a carriage return and wiped with spaces at the end, which every
// console understands; when output goes to a file or pipe nothing extra is written.
#include "manager/console/download.h"

#include <chrono>
#include <iostream>

#include "platform/console.h"
#include "platform/disk_space.h"

namespace ferrowind {
namespace {

// How often the line is redrawn at most.
constexpr std::chrono::milliseconds REDRAW_INTERVAL{100};

// Draws the progress line over its previous state and wipes it when done.
class ProgressLine {
 public:
  void update(std::uint64_t received, std::optional<std::uint64_t> total) {
    const auto now = std::chrono::steady_clock::now();
    const bool complete = total && received >= *total;
    if (drawn_ > 0 && !complete && now - last_draw_ < REDRAW_INTERVAL) return;
    last_draw_ = now;
    const std::chrono::duration<double> elapsed = now - start_;
    std::optional<double> rate;
    if (elapsed.count() >= 0.5) rate = static_cast<double>(received) / elapsed.count();
    std::string text = progress_text(received, total, rate);
    const size_t length = text.size();
    if (length < drawn_) text.append(drawn_ - length, ' ');
    std::cout << '\r' << text << std::flush;
    drawn_ = length;
  }

  ~ProgressLine() {
    if (drawn_ > 0) std::cout << '\r' << std::string(drawn_, ' ') << '\r' << std::flush;
  }

 private:
  size_t drawn_ = 0;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last_draw_{};
};

}  // namespace

std::string progress_text(std::uint64_t received, std::optional<std::uint64_t> total,
                          std::optional<double> bytes_per_second) {
  std::string text = "  Downloading... " + platform::readable_size(received);
  if (total && *total > 0) {
    const std::uint64_t percent = received >= *total ? 100 : received * 100 / *total;
    text += " of " + platform::readable_size(*total) + " (" + std::to_string(percent) + "%)";
  }
  if (bytes_per_second) {
    text += " at " + platform::readable_size(static_cast<std::uint64_t>(*bytes_per_second)) + "/s";
  }
  return text;
}

platform::Result<std::string> download(const platform::TlsSettings& tls,
                                       platform::HttpRequest request) {
  if (!platform::output_is_terminal()) {
    request.progress = nullptr;
    return platform::http_get(tls, request);
  }
  ProgressLine line;
  request.progress = [&line](std::uint64_t received, std::optional<std::uint64_t> total) {
    line.update(received, total);
  };
  return platform::http_get(tls, request);
}

platform::Result<platform::DownloadedFile> download_to_file(const platform::TlsSettings& tls,
                                                            platform::HttpRequest request,
                                                            const std::filesystem::path& file) {
  if (!platform::output_is_terminal()) {
    request.progress = nullptr;
    return platform::http_download(tls, request, file);
  }
  ProgressLine line;
  request.progress = [&line](std::uint64_t received, std::optional<std::uint64_t> total) {
    line.update(received, total);
  };
  return platform::http_download(tls, request, file);
}

}  // namespace ferrowind
