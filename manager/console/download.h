// Downloads into memory or into a file with a progress line on the terminal, for the update archive
// and for dependency archives alike.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/https.h"
#include "platform/result.h"

namespace ferrowind {

// GETs request.url like platform::http_get. When standard output is a terminal, one progress
// line is kept up to date while the body arrives and cleared before this returns, so the next
// status line starts on a clean line; otherwise nothing is printed. A progress callback already
// in the request is replaced. Fails with http_get's reason.
platform::Result<std::string> download(const platform::TlsSettings& tls,
                                       platform::HttpRequest request);

// GETs request.url into a new file at `file` like platform::http_download, with the same
// progress line as download. Fails with http_download's reason; the file is then gone.
platform::Result<platform::DownloadedFile> download_to_file(const platform::TlsSettings& tls,
                                                            platform::HttpRequest request,
                                                            const std::filesystem::path& file);

// The progress line's text: "  Downloading... 1.5 MiB of 3.0 MiB (50%) at 2.0 MiB/s", without
// the share when the total is unknown and without the rate before one can be told.
std::string progress_text(std::uint64_t received, std::optional<std::uint64_t> total,
                          std::optional<double> bytes_per_second = std::nullopt);

}  // namespace ferrowind
