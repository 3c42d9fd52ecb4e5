// What the manager knows about itself while it runs: where it lives and its own files there,
// and what every menu choice works with.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/folder_lock.h"
#include "platform/https.h"

namespace ferrowind {

class Ledger;
struct StartupCheck;

// The manager's own folder and the files it keeps there.
struct ProgramFolder {
  std::filesystem::path folder;              // the folder holding the running executable
  std::filesystem::path mod_setup_folder;    // `folder` joined with "ModSetup"
  std::filesystem::path config_file;         // `folder`'s text with a separator and "config.toml"
  std::filesystem::path records_file;        // beside it: what was installed from SpaceDock
  std::filesystem::path profiles_folder;     // beside it: the saved profiles (mod lists)
  std::filesystem::path release_cache_file;  // beside it: the release check's last answer
};

ProgramFolder program_folder_at(const std::filesystem::path& folder);

// Everything a menu choice works with: the one Ledger, the program folder and the TLS settings
// shared by every HTTPS request; and, once taken, the program folder's lock.
struct Shell {
  Ledger& ledger;
  ProgramFolder program;
  platform::TlsSettings tls;
  std::optional<platform::FolderLock> folder_lock = std::nullopt;
  // The start-up release check, running beside the menu; none for a command.
  std::shared_ptr<StartupCheck> startup_check = nullptr;
};

// Takes the program folder's lock before this run changes anything, waiting (with an info line)
// while another Ferrowind, or Swapwick, works from the same folder: each finishes what a killed
// run left half done, and must not take the other's work in progress for that. Without the lock
// (the folder cannot be opened) the run goes on as before, with a warning.
void lock_program_folder(Shell& shell);

}  // namespace ferrowind
