// One version of a SpaceDock mod into a mods folder. The archive's own folder names are the only
// names that reach the disk: SpaceDock's name for a mod is shown, never used as a path. What an
// earlier version left behind is judged by its records: a file is removed only when it is the
// file that version installed (same SHA-256), reached without passing a link.
#include "manager/spacedock/spacedock_install.h"

#include <algorithm>
#include <sstream>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "manager/console/ledger.h"
#include "manager/mods/archive_install.h"
#include "manager/mods/game_layout.h"
#include "manager/mods/install_records.h"
#include "manager/mods/installed_mods.h"
#include "manager/mods/mod_descriptor.h"
#include "platform/entries.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/sha256.h"
#include "platform/tree_walk.h"
#include "platform/unicode.h"

namespace fs = std::filesystem;

namespace ferrowind {
namespace {

std::string file_key(std::string_view folder, std::string_view path) {
  // Windows takes names in any letter case for the same file: so do the records.
  return platform::to_lower(folder) + "/" + platform::to_lower(path);
}

// The mods folder that holds `mod` already: the one of a folder its records name (Content
// first), else the one of an installed mod of its name; nullopt when it is not installed.
std::optional<fs::path> mods_folder_holding(const GamePaths& paths, const Records& records,
                                            const SpaceDockMod& mod) {
  std::vector<fs::path> mods_folders{content_folder(paths)};
  if (const fs::path documents = documents_mods_folder(paths); !documents.empty()) {
    mods_folders.push_back(documents);
  }
  for (const fs::path& mods_folder : mods_folders) {
    for (const ModRecord& record : records.mods) {
      if (record.spacedock_mod != mod.id) continue;
      if (platform::entry_kind(mods_folder / platform::to_path(record.folder)) ==
          platform::EntryKind::folder) {
        return mods_folder;
      }
    }
  }
  // What is wrong with the descriptors is said by the manifest rebuild after the install.
  std::ostringstream unheard;
  Ledger quiet(unheard);
  const auto installed = all_installed_mods(quiet, paths);
  if (!installed) return std::nullopt;
  for (const InstalledMod& installed_mod : *installed) {
    if (!installed_mod.is_core &&
        platform::to_lower(installed_mod.name) == platform::to_lower(mod.name)) {
      return installed_mod.folder.parent_path();
    }
  }
  return std::nullopt;
}

// The SHA-256 a record holds for the file at `path` inside its mod folder: of its bytes, but for
// the folder's descriptors (mod.toml, ferrowind.toml), which every manifest rebuild cleans in
// place: of their text as cleaned, so that the cleaning is not taken for the player's change.
platform::Result<std::string> recorded_sha256(const fs::path& file, std::string_view path) {
  if (path != MOD_DESCRIPTOR && path != FERROWIND_FILE) return platform::file_sha256(file);
  auto bytes = platform::read_file(file, MAX_DESCRIPTOR_BYTES);
  if (!bytes) return platform::Failure{bytes.reason()};
  if (!platform::check_utf8(*bytes)) return platform::sha256_hex(*bytes);
  return platform::sha256_hex(platform::to_native_line_ends(cleaned_text(*bytes)));
}

// The path of `file` inside `root` as records hold it: its names joined by "/".
std::string relative_path(const fs::path& root, const fs::path& file) {
  std::string path;
  for (const fs::path& part : file.lexically_relative(root)) {
    if (part == ".") continue;
    if (!path.empty()) path += '/';
    path += platform::to_utf8(part);
  }
  return path;
}

// The records of the staged tree: one per top-level folder of the archive, with every file it
// holds and its SHA-256. A name that records cannot hold is left out of them.
platform::Result<std::vector<ModRecord>> staged_records(const fs::path& staging) {
  std::vector<ModRecord> records;
  std::error_code error;
  fs::directory_iterator entries(staging, error);
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    const fs::path root = entries->path();
    ModRecord record;
    record.folder = platform::to_utf8(root.filename());
    if (platform::entry_kind(root) != platform::EntryKind::folder ||
        !is_plain_name(record.folder)) {
      continue;
    }
    platform::TreeWalk walk(root);
    while (auto listing = walk.next()) {
      for (const fs::path& name : listing->files) {
        const fs::path file = listing->folder / name;
        const std::string path = relative_path(root, file);
        if (!is_relative_file_path(path)) continue;
        auto sha256 = recorded_sha256(file, path);
        if (!sha256) return platform::Failure{"cannot read " + path + ": " + sha256.reason()};
        record.files.push_back({path, std::move(*sha256)});
      }
    }
    std::sort(record.files.begin(), record.files.end(),
              [](const RecordedFile& a, const RecordedFile& b) { return a.path < b.path; });
    records.push_back(std::move(record));
  }
  if (error) return platform::Failure{"cannot list what the archive holds: " + error.message()};
  return records;
}

// The entry at `path` inside `folder`, when every folder on the way is a folder (not a link):
// what a record names is never reached through a link the player put there.
std::optional<fs::path> reachable(const fs::path& folder, std::string_view path) {
  fs::path at = folder;
  std::size_t start = 0;
  while (true) {
    if (platform::entry_kind(at) != platform::EntryKind::folder) return std::nullopt;
    const std::size_t end = path.find('/', start);
    at /= platform::to_path(path.substr(start, end - start));
    if (end == std::string_view::npos) return at;
    start = end + 1;
  }
}

// Removes the folders from `file`'s up to `top` that are left empty; `top` itself only when
// `with_top`.
void remove_empty_folders(const fs::path& file, const fs::path& top, bool with_top) {
  for (fs::path folder = file.parent_path(); !folder.empty(); folder = folder.parent_path()) {
    const bool at_top = folder == top;
    if (at_top && !with_top) return;
    std::error_code error;
    // Removes only an empty folder; one that still holds something stays.
    if (!fs::remove(folder, error) || error || at_top) return;
  }
}

// Removes the files that `old` lists and `fresh` lacks from `mods_folder`, each when it is still
// the file `old` installed; one the player changed stays, with a warning line.
void remove_dropped_files(Ledger& ledger, const fs::path& mods_folder,
                          const std::vector<ModRecord>& old, const std::vector<ModRecord>& fresh,
                          const std::string& old_version) {
  std::unordered_set<std::string> kept_files;
  std::unordered_set<std::string> fresh_folders;
  for (const ModRecord& record : fresh) {
    fresh_folders.insert(platform::to_lower(record.folder));
    for (const RecordedFile& file : record.files)
      kept_files.insert(file_key(record.folder, file.path));
  }
  for (const ModRecord& record : old) {
    const fs::path folder = mods_folder / platform::to_path(record.folder);
    // A folder the new version does not use goes too once nothing is left in it.
    const bool unused = !fresh_folders.contains(platform::to_lower(record.folder));
    for (const RecordedFile& file : record.files) {
      if (kept_files.contains(file_key(record.folder, file.path))) continue;
      const std::string shown = platform::printable(record.folder + "/" + file.path);
      const auto at = reachable(folder, file.path);
      const platform::EntryKind kind =
          at ? platform::entry_kind(*at) : platform::EntryKind::missing;
      if (kind == platform::EntryKind::missing) continue;
      const auto sha256 = kind == platform::EntryKind::file
                              ? recorded_sha256(*at, file.path)
                              : platform::Result<std::string>(platform::Failure{"not a file"});
      if (!sha256 || *sha256 != file.sha256) {
        ledger.warning("Kept " + shown + ": it was changed after " + old_version +
                       " was installed.");
        continue;
      }
      if (const platform::Status removed = platform::remove_tree(*at); !removed) {
        ledger.warning(
            "Could not remove " + shown + ", which " + old_version +
            " installed and this version lacks: " + platform::printable(removed.reason()));
        continue;
      }
      remove_empty_folders(*at, folder, unused);
    }
  }
}

}  // namespace

std::string shown_version(const SpaceDockMod& mod, const SpaceDockVersion& version) {
  return platform::printable(mod.name) + " " + platform::printable(version.friendly_version);
}

std::optional<InstalledVersion> install_spacedock_version(Ledger& ledger, SpaceDock& spacedock,
                                                          const GamePaths& paths,
                                                          const SpaceDockMod& mod,
                                                          const SpaceDockVersion& version,
                                                          const ArchiveExpectation& expected,
                                                          std::string_view required_folder) {
  const std::string shown = shown_version(mod, version);
  Records records;
  if (!paths.records_file.empty()) records = load_records(ledger, paths.records_file);
  auto target = mods_folder_holding(paths, records, mod);
  if (!target) target = ready_install_folder(ledger, paths);
  if (!target) return std::nullopt;

  ledger.info("Downloading " + shown + " from SpaceDock...");
  const std::string url = download_url(spacedock, version);
  if (!url.starts_with("https://")) {
    ledger.error("Failed to install " + shown + " from SpaceDock: its archive is not at an " +
                 "https address (" + platform::printable(url) + ")");
    return std::nullopt;
  }
  platform::HttpRequest request = spacedock_request(url);
  // An archive is not a JSON answer: it gets the download's limit and the usual stall time.
  const platform::HttpRequest archive_defaults;
  request.max_body_bytes = archive_defaults.max_body_bytes;
  request.stall_timeout = archive_defaults.stall_timeout;
  request.expected_size = expected.size;
  request.expected_sha256 = expected.sha256;

  std::vector<ModRecord> fresh;
  auto installed = download_and_install_archive(
      ledger, spacedock.tls, std::move(request), *target, [&](const fs::path& staging) {
        auto staged = staged_records(staging);
        if (!staged) return platform::Status(platform::Failure{staged.reason()});
        const bool holds_required =
            required_folder.empty() ||
            std::any_of(staged->begin(), staged->end(),
                        [&](const ModRecord& record) { return record.folder == required_folder; });
        if (!holds_required) {
          return platform::Status(platform::Failure{"the archive holds no folder " +
                                                    std::string(required_folder) + " at its top"});
        }
        fresh = std::move(*staged);
        return platform::success();
      });
  if (!installed) {
    ledger.error("Failed to install " + shown +
                 " from SpaceDock: " + platform::printable(installed.reason()));
    return std::nullopt;
  }

  InstalledVersion result;
  const std::string& first = installed->archive.first_member;
  result.arrived_in = first.substr(0, first.find('/'));
  for (ModRecord& record : fresh) {
    record.spacedock_mod = mod.id;
    record.spacedock_version = version.id;
    record.version = version.friendly_version;
    record.archive_sha256 = installed->file.sha256;
    record.archive_size = installed->file.size;
    result.folders.push_back(record.folder);
  }

  // What this mod's earlier version installed, and the records of the folders it now fills.
  std::vector<ModRecord> earlier;
  std::erase_if(records.mods, [&](ModRecord& record) {
    const bool same_mod = record.spacedock_mod == mod.id;
    const bool refilled = std::any_of(fresh.begin(), fresh.end(), [&](const ModRecord& filled) {
      return platform::to_lower(filled.folder) == platform::to_lower(record.folder);
    });
    if (same_mod) earlier.push_back(std::move(record));
    return same_mod || refilled;
  });
  // A folder that came from a link before now comes from SpaceDock.
  Records from_links;
  from_links.links = std::move(records.links);
  drop_records_of(from_links, result.folders);
  records.links = std::move(from_links.links);
  if (!earlier.empty()) {
    const std::string old_version =
        platform::printable(mod.name) + " " + platform::printable(earlier.front().version);
    remove_dropped_files(ledger, *target, earlier, fresh, old_version);
  }
  for (ModRecord& record : fresh) records.mods.push_back(std::move(record));
  if (!paths.records_file.empty()) {
    result.recorded = save_records(ledger, paths.records_file, records);
  }
  return result;
}

}  // namespace ferrowind
