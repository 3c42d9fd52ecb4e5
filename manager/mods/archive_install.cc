// One archive into a mods folder as one change: unpacked into the work folder's staging first,
// then moved in under the journal of platform::StagedChange. An unfinished change left by a
// killed run is finished before a new one starts, so two never mix.
#include "manager/mods/archive_install.h"

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "manager/console/download.h"
#include "manager/console/finished_change.h"
#include "manager/console/ledger.h"
#include "manager/mods/game_layout.h"
#include "platform/paths.h"
#include "platform/transaction.h"
#include "platform/unicode.h"

namespace fs = std::filesystem;

namespace ferrowind {

namespace {

// `mods_folder`'s sibling named after it with `suffix`.
fs::path beside(const fs::path& mods_folder, std::string_view suffix) {
  fs::path folder = mods_folder;
  while (!folder.empty() && !folder.has_filename()) folder = folder.parent_path();  // "Content/"
  return folder.parent_path() /
         platform::to_path(platform::to_utf8(folder.filename()) + std::string(suffix));
}

// The core folder's name when the unpacked archive in `staging` holds it at its top, in any letter
// case: the core folder is the game's own, and no archive may write into it.
std::optional<std::string> core_folder_in(const fs::path& staging) {
  std::error_code error;
  fs::directory_iterator it(staging, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    std::string name = platform::to_utf8(it->path().filename());
    if (is_core_folder(name)) return name;
  }
  return std::nullopt;
}

}  // namespace

fs::path install_work_folder(const fs::path& mods_folder) {
  return beside(mods_folder, ".ferrowind-install");
}

fs::path install_download_file(const fs::path& mods_folder) {
  return beside(mods_folder, ".ferrowind-download.zip");
}

platform::Result<platform::ExtractedArchive> install_archive(Ledger& ledger,
                                                             const fs::path& mods_folder,
                                                             const Unpacker& unpack) {
  if (auto finished = finish_interrupted_install(ledger, mods_folder); !finished) {
    return platform::Failure{"an earlier install could not be finished: " + finished.reason()};
  }
  auto change = platform::StagedChange::begin(mods_folder, install_work_folder(mods_folder));
  if (!change) return platform::Failure{change.reason()};
  auto unpacked = unpack(change->staging());
  if (!unpacked) {
    change->abandon();
    return unpacked;
  }
  if (const auto core = core_folder_in(change->staging())) {
    change->abandon();
    return platform::Failure{"it would write into the core folder " + platform::printable(*core) +
                             ", the game's own content; nothing was installed"};
  }
  if (auto committed = change->commit(platform::Clashes::refuse); !committed) {
    return platform::Failure{committed.reason()};
  }
  return unpacked;
}

platform::Result<DownloadedArchive> download_and_install_archive(Ledger& ledger,
                                                                 const platform::TlsSettings& tls,
                                                                 platform::HttpRequest request,
                                                                 const fs::path& mods_folder,
                                                                 const StagingCheck& check) {
  // The archive streams into a file beside the mods folder, not into memory, and is checked
  // there before anything is unpacked; the file goes whatever happens. One left by a killed
  // run is removed first (the download creates its file exclusively).
  const fs::path file = install_download_file(mods_folder);
  std::error_code ignored;
  fs::remove(file, ignored);
  struct Removal {
    const fs::path& file;
    ~Removal() {
      std::error_code error;
      fs::remove(file, error);
    }
  } removal{file};

  // The progress line shows only on a terminal and is gone before the next status line.
  auto downloaded = download_to_file(tls, std::move(request), file);
  if (!downloaded) return platform::Failure{downloaded.reason()};

  auto archive = install_archive(ledger, mods_folder, [&](const fs::path& into) {
    auto extracted = platform::extract_zip_file(file, into);
    if (!extracted) return extracted;
    if (extracted->member_count == 0) {
      return platform::Result<platform::ExtractedArchive>(
          platform::Failure{"the archive holds no members"});
    }
    if (check) {
      if (auto looked = check(into); !looked) {
        return platform::Result<platform::ExtractedArchive>(platform::Failure{looked.reason()});
      }
    }
    return extracted;
  });
  if (!archive) return platform::Failure{archive.reason()};
  return DownloadedArchive{std::move(*downloaded), std::move(*archive)};
}

platform::Status finish_interrupted_install(Ledger& ledger, const fs::path& mods_folder) {
  const auto finished =
      platform::finish_interrupted_change(mods_folder, install_work_folder(mods_folder));
  if (!finished) return platform::Failure{finished.reason()};
  if (!*finished) return platform::success();
  const std::string where = platform::printable(platform::to_utf8(mods_folder));
  const platform::FinishedChange& change = **finished;
  const std::string count = std::to_string(change.entries);
  if (change.ending == platform::Ending::completed) {
    ledger.info("Finished an interrupted install in " + where + " (" + count + " entries).");
  } else if (change.ending == platform::Ending::undone) {
    // As it was before, but for what the player changed since (the warning below names it).
    ledger.info("Undid an interrupted install in " + where +
                (change.skipped.empty() ? "; it is as it was before." : "."));
  }
  report_left_as_found(ledger, change, "the interrupted install in " + where);
  return platform::success();
}

void remove_stray_download(const fs::path& mods_folder) {
  // Only a file is removed: fs::remove takes a link itself away, never what it points to.
  std::error_code ignored;
  const fs::path download = install_download_file(mods_folder);
  if (!fs::is_directory(fs::symlink_status(download, ignored))) fs::remove(download, ignored);
}

}  // namespace ferrowind
