// The search for the game manifest, the game folder and a mod loader folder in the usual
// places of a Windows installation, walking the program folders when the usual place has no
// answer.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ferrowind {

class Ledger;

// What the search found; each is absent when it was not found.
struct FoundPaths {
  std::optional<std::filesystem::path> manifest_path;    // the manifest file itself
  std::optional<std::filesystem::path> game_path;        // the folder holding KSA.exe
  std::optional<std::filesystem::path> mod_loader_path;  // the folder holding a mod loader
};

// The places the search looks in.
struct SearchPlaces {
  std::vector<std::filesystem::path> manifest_roots;   // in the order they are tried
  std::vector<std::filesystem::path> program_folders;  // walked in this order
  std::filesystem::path game_root;                     // the usual game folder
};

// The places of this user: the manifest under the Documents folder the system reports, then
// under the home folder's Documents and OneDrive\Documents (the home folder is USERPROFILE,
// else HOMEDRIVE followed by HOMEPATH, else "~"); a folder named twice is looked in once. The
// program folders are "ProgramFiles" and "ProgramFiles(x86)", with the standard folders when
// they are not set.
SearchPlaces search_places();

// search_places with `reported_documents` as the Documents folder the system reports.
SearchPlaces search_places(const std::optional<std::string>& reported_documents);

// Looks for the manifest, the game and a mod loader in `places`, reporting each on a status
// line; never asks anything. Folders that cannot be listed are passed over.
FoundPaths search_paths(Ledger& ledger, const SearchPlaces& places);

// The whole search in this user's places; when no mod loader was found, asks whether one is
// installed and, if so, for its folder.
FoundPaths find_paths(Ledger& ledger);

}  // namespace ferrowind
