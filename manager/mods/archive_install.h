// Installing one archive into a mods folder as a single change: the archive is unpacked whole
// into a work folder beside the mods folder first, and only an archive that unpacked whole is
// moved in, file by file, under a journal (platform/transaction). A failure leaves the mods
// folder exactly as it was; a kill is finished at the next start.
#pragma once

#include <filesystem>
#include <functional>

#include "platform/https.h"
#include "platform/result.h"
#include "platform/zip.h"

namespace ferrowind {

class Ledger;

// Unpacks an archive into a given folder: extract_zip_file or extract_zip_bytes, bound to the
// archive.
using Unpacker =
    std::function<platform::Result<platform::ExtractedArchive>(const std::filesystem::path&)>;

// The work folder of installs into `mods_folder`: beside it, named after it
// ("Content.ferrowind-install"), so that moving files in is a rename on the same volume.
std::filesystem::path install_work_folder(const std::filesystem::path& mods_folder);

// Where an archive for `mods_folder` is downloaded to before it is unpacked: beside the mods
// folder, named after it ("Content.ferrowind-download.zip"), so it is on the same volume.
std::filesystem::path install_download_file(const std::filesystem::path& mods_folder);

// Unpacks the archive into `mods_folder` as described above, after finishing an install that a
// kill interrupted there (finish_interrupted_install). Merges like an extraction over the folder:
// files the archive does not hold stay, a folder or link where a file goes and a file or link
// where a folder goes are refused. An archive holding the core folder at its top (in any letter
// case) is refused whole: the core folder is the game's. Fails with the reason, the folder
// untouched.
platform::Result<platform::ExtractedArchive> install_archive(
    Ledger& ledger, const std::filesystem::path& mods_folder, const Unpacker& unpack);

// Looks at an archive's unpacked tree in the staging folder before it is moved in; a failure
// stops the install with its reason, the mods folder untouched.
using StagingCheck = std::function<platform::Status(const std::filesystem::path& staging)>;

// What a download that installed gave: the archive file's size and SHA-256, and what it held.
struct DownloadedArchive {
  platform::DownloadedFile file;
  platform::ExtractedArchive archive;
};

// Streams the archive that `request` fetches into install_download_file(mods_folder) (one that a
// killed run left there is removed first) and installs it into `mods_folder` with
// install_archive, `check` (when given) looking at the staging folder first. The downloaded file
// is gone afterwards however this ends. An archive without members installs nothing and fails.
// Fails with the download's or the install's reason.
platform::Result<DownloadedArchive> download_and_install_archive(
    Ledger& ledger, const platform::TlsSettings& tls, platform::HttpRequest request,
    const std::filesystem::path& mods_folder, const StagingCheck& check = {});

// Finishes an install into `mods_folder` that a kill interrupted, with one info line saying
// what was done and a warning line for what was left as found or a journal set aside as
// damaged; says nothing when there was none. Fails with the reason, printing nothing, when it
// could not be finished (the journal then stays for the next try).
platform::Status finish_interrupted_install(Ledger& ledger,
                                            const std::filesystem::path& mods_folder);

// Removes the download that a killed run left beside `mods_folder`, quietly.
void remove_stray_download(const std::filesystem::path& mods_folder);

}  // namespace ferrowind
