// Auto-detection of the paths. The manifest and the game's usual folder are single file tests;
// only when the game (or a loader) is not in its usual folder are the program folders walked.
// Each program folder's tree is listed at most once: while the game is sought, the first folder
// holding a loader is noted, and the loader search takes that note or resumes the same walk
// where the game search stopped, which finds what a fresh walk would find.
#include "manager/shell/path_search.h"

#include <algorithm>
#include <system_error>

#include "manager/console/ask.h"
#include "manager/console/ledger.h"
#include "manager/mods/game_layout.h"
#include "manager/shell/path_entry.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/paths.h"
#include "platform/tree_walk.h"
#include "platform/unicode.h"

namespace fs = std::filesystem;

namespace ferrowind {
namespace {

constexpr std::string_view GAME_FOLDER_NAME = "Kitten Space Agency";

std::vector<fs::path> loader_names() {
  std::vector<fs::path> names;
  for (const auto& name : mod_loader_candidates) names.push_back(platform::to_path(name));
  return names;
}

bool holds_any(const std::vector<fs::path>& files, const std::vector<fs::path>& names) {
  return std::any_of(files.begin(), files.end(), [&](const fs::path& file) {
    return std::find(names.begin(), names.end(), file) != names.end();
  });
}

// One program folder's walk, shared by the game search and the loader search.
struct ProgramFolderWalk {
  explicit ProgramFolderWalk(const fs::path& root) : folder(root), walk(root) {}

  fs::path folder;
  platform::TreeWalk walk;
  // The first folder of the walk so far that holds a loader.
  std::optional<fs::path> first_loader_folder;
};

std::string home_folder() {
  if (auto profile = platform::get_env("USERPROFILE")) return *profile;
  if (auto home_path = platform::get_env("HOMEPATH")) {
    return platform::get_env("HOMEDRIVE").value_or("") + *home_path;
  }
  return "~";
}

std::optional<fs::path> find_manifest(Ledger& ledger, const SearchPlaces& places) {
  for (const auto& root : places.manifest_roots) {
    fs::path file = root / platform::to_path(MANIFEST_FILE_NAME);
    if (platform::is_file(file)) {
      ledger.success("Found manifest: " + platform::printable(platform::to_utf8(file)));
      return file;
    }
  }
  ledger.error("Manifest.toml not found in common locations.");
  return std::nullopt;
}

std::optional<fs::path> find_game(Ledger& ledger, const SearchPlaces& places,
                                  std::vector<ProgramFolderWalk>& walks) {
  const fs::path game_executable = platform::to_path(GAME_EXECUTABLE);
  std::optional<fs::path> game;
  if (platform::is_file(places.game_root / game_executable)) {
    game = places.game_root;
  } else {
    const std::vector<fs::path> loaders = loader_names();
    for (auto& program : walks) {
      ledger.info("Game not found in common locations, searching under " +
                  platform::to_utf8(program.folder) + "...");
      while (auto listing = program.walk.next()) {
        if (!program.first_loader_folder && holds_any(listing->files, loaders)) {
          program.first_loader_folder = listing->folder;
        }
        const auto& files = listing->files;
        if (std::find(files.begin(), files.end(), game_executable) != files.end()) {
          game = std::move(listing->folder);
          break;
        }
      }
      if (game) break;
    }
  }
  if (game) {
    ledger.success("Found game directory: " + platform::printable(platform::to_utf8(*game)));
  } else {
    ledger.error("KSA.exe not found.");
  }
  return game;
}

std::optional<fs::path> find_mod_loader(Ledger& ledger, const SearchPlaces& places,
                                        std::vector<ProgramFolderWalk>& walks) {
  const std::vector<fs::path> loaders = loader_names();
  std::optional<fs::path> loader;
  for (const auto& name : loaders) {
    if (platform::is_file(places.game_root / name)) {
      loader = places.game_root;
      break;
    }
  }
  for (auto program = walks.begin(); !loader && program != walks.end(); ++program) {
    ledger.info("Mod loader not found in common locations, searching under " +
                platform::to_utf8(program->folder) + "...");
    // The part of the tree that the game search listed has been looked at already.
    loader = program->first_loader_folder;
    while (!loader) {
      auto listing = program->walk.next();
      if (!listing) break;
      if (holds_any(listing->files, loaders)) loader = std::move(listing->folder);
    }
  }
  if (loader) {
    ledger.success("Found mod loader directory: " +
                   platform::printable(platform::to_utf8(*loader)));
  }
  return loader;
}

}  // namespace

SearchPlaces search_places() {
  return search_places(platform::documents_folder());
}

SearchPlaces search_places(const std::optional<std::string>& reported_documents) {
  const std::string home = home_folder();
  std::vector<std::string> documents_folders;
  if (reported_documents) documents_folders.push_back(*reported_documents);
  documents_folders.push_back(platform::append_name(home, "Documents"));
  documents_folders.push_back(
      platform::append_name(platform::append_name(home, "OneDrive"), "Documents"));
  SearchPlaces places;
  std::vector<std::string> seen;
  for (const auto& base : documents_folders) {
    // Windows' own folder is usually the home folder's Documents under another spelling.
    std::string key =
        platform::to_lower(platform::to_utf8(platform::to_path(base).lexically_normal()));
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(std::move(key));
    const std::string game_data = std::string(GAME_FOLDER_NAME);
    places.manifest_roots.push_back(platform::to_path(
        platform::append_name(platform::append_name(base, "My Games"), game_data)));
    places.manifest_roots.push_back(platform::to_path(platform::append_name(base, game_data)));
  }
  places.program_folders = {
      platform::to_path(platform::get_env("ProgramFiles").value_or("C:\\Program Files")),
      platform::to_path(platform::get_env("ProgramFiles(x86)").value_or("C:\\Program Files (x86)")),
  };
  places.game_root = places.program_folders.front() / platform::to_path(GAME_FOLDER_NAME);
  return places;
}

FoundPaths search_paths(Ledger& ledger, const SearchPlaces& places) {
  ledger.heading("Attempting to find paths.");
  FoundPaths found;
  found.manifest_path = find_manifest(ledger, places);
  std::vector<ProgramFolderWalk> walks;
  walks.reserve(places.program_folders.size());
  for (const auto& folder : places.program_folders) walks.emplace_back(folder);
  found.game_path = find_game(ledger, places, walks);
  found.mod_loader_path = find_mod_loader(ledger, places, walks);
  return found;
}

FoundPaths find_paths(Ledger& ledger) {
  FoundPaths found = search_paths(ledger, search_places());
  if (!found.mod_loader_path) {
    const std::string answer =
        ask("Mod loader (StarMap/Ksaloader) not found. Do you have it installed? (y/n): ");
    if (is_yes(answer)) {
      found.mod_loader_path = ask_for_path(
          ledger, "Mod Loader", "Enter mod loader directory (or cancel):", mod_loader_candidates);
    } else {
      ledger.info("Mod loader will be left unset (optional).");
    }
  }
  return found;
}

}  // namespace ferrowind
