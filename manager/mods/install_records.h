// Ferrowind's records of the mods it installed from SpaceDock: per mod folder, which mod and
// version it came from, the archive it was unpacked from and every file it put there with its
// SHA-256, so that an update can tell the files it may remove from those the player changed.
// The records live in a TOML file of Ferrowind's own beside the settings file, replaced in one
// rename; a file that is damaged counts as "nothing known" and is kept before it is saved over.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace ferrowind {

class Ledger;
struct GamePaths;

// The records file's name, in the program folder beside the settings file.
inline constexpr std::string_view RECORDS_FILE_NAME = "records.toml";

// One file a mod's archive put into its folder.
struct RecordedFile {
  std::string path;    // relative to the mod folder, parts separated by "/"
  std::string sha256;  // 64 lower-case hex digits
};

// What Ferrowind installed into one mod folder.
struct ModRecord {
  std::string folder;                  // the mod folder's name, in either mods folder
  std::int64_t spacedock_mod = 0;      // the mod's id on SpaceDock
  std::int64_t spacedock_version = 0;  // the installed version's id on SpaceDock
  std::string version;                 // that version's friendly_version, as SpaceDock gave it
  std::string archive_sha256;          // the archive's SHA-256, 64 lower-case hex digits
  std::uint64_t archive_size = 0;      // the archive's size in bytes
  std::vector<RecordedFile> files;     // every file the archive put into the folder
};

// What Ferrowind installed into one mod folder from a link (a dependency's, or a mod list's):
// where the archive came from and what it was, so that a mod list can name its source.
struct LinkRecord {
  std::string folder;              // the mod folder's name, in either mods folder
  std::string link;                // the http or https address the archive was fetched from
  std::string archive_sha256;      // the archive's SHA-256, 64 lower-case hex digits
  std::uint64_t archive_size = 0;  // the archive's size in bytes
};

// A name that stands for one entry inside a folder: not empty, not "." or "..", without "/", "\"
// or NUL. Records hold only folders and file paths made of such names.
bool is_plain_name(std::string_view name);

// A file's path inside a mod folder as records hold it: plain names joined by "/".
bool is_relative_file_path(std::string_view path);

// The records document's text, entries in the order given and files in theirs; the link records
// follow as `[[links]]` tables.
std::string records_text(const std::vector<ModRecord>& records,
                         const std::vector<LinkRecord>& links = {});

// Reads a records document as strictly as any outside input: every key Ferrowind writes must be
// there with its type and form (a folder a plain name, file paths relative without "." or ".."
// parts, digests 64 hex digits, ids positive), no folder twice. Fails naming the first entry or
// key that is not, e.g. "mods entry 2: 'sha256' is not 64 hexadecimal digits".
platform::Result<std::vector<ModRecord>> parse_records(std::string_view text);

// The `[[links]]` tables of a records document, read as strictly as parse_records reads `mods`
// (a folder a plain name, the link http or https, the digest 64 hex digits, no folder twice).
// A document without them has none. Fails naming the first entry or key that is not right.
platform::Result<std::vector<LinkRecord>> parse_link_records(std::string_view text);

// The records as one run loaded them.
struct Records {
  std::vector<ModRecord> mods;
  std::vector<LinkRecord> links = {};
  // The file exists but could not be read: it is kept (kept_file.h) before it is saved over.
  bool unreadable = false;
};

// The records of `file`: none when it is missing; none, after a warning line naming the file and
// the reason, when it cannot be read or parsed.
Records load_records(Ledger& ledger, const std::filesystem::path& file);

// Replaces the file with `records.mods` in one rename, keeping a file that failed to load first.
// False after an error line.
bool save_records(Ledger& ledger, const std::filesystem::path& file, const Records& records);

// The record of the mod folder named `folder` (in any letter case, as Windows names folders), or
// nullptr.
const ModRecord* find_record(const Records& records, std::string_view folder);

// The link record of the mod folder named `folder` (in any letter case), or nullptr.
const LinkRecord* find_link_record(const Records& records, std::string_view folder);

// Drops every record, of either kind, of the folders named (in any letter case).
void drop_records_of(Records& records, const std::vector<std::string>& folders);

// Forgets the record of a mod folder that is being removed; the file is rewritten only when it
// had one. Nothing happens when the game paths carry no records file.
void forget_record(Ledger& ledger, const GamePaths& paths, std::string_view folder);

}  // namespace ferrowind
