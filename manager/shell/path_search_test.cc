#include "manager/shell/path_search.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>

#include "manager/console/ledger.h"
#include "platform/paths.h"
#include "platform/tree_walk.h"
#include "tests/support/ledger_lines.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

#ifdef _WIN32
#include "platform/windows/wide_text.h"
#endif

namespace fs = std::filesystem;

namespace ferrowind {
namespace {

using testing_support::ScopedEnv;
using testing_support::TempFolder;

std::string heading(const std::string& title) {
  return testing_support::heading_lines(title);
}
std::string info(const std::string& message) {
  return testing_support::info_line(message);
}
std::string success(const std::string& message) {
  return testing_support::success_line(message);
}
std::string error(const std::string& message) {
  return testing_support::error_line(message);
}
std::string text(const fs::path& path) {
  return platform::to_utf8(path);
}

const std::string MANIFEST_MISSING = error("Manifest.toml not found in common locations.");

// A home folder and two program folders inside a temporary folder.
class SearchPaths : public ::testing::Test {
 protected:
  SearchPaths() {
    const fs::path home = temp_.path() / "home";
    places_.manifest_roots = {home / "Documents" / "My Games" / "Kitten Space Agency",
                              home / "Documents" / "Kitten Space Agency",
                              home / "OneDrive" / "Documents" / "My Games" / "Kitten Space Agency",
                              home / "OneDrive" / "Documents" / "Kitten Space Agency"};
    places_.program_folders = {temp_.path() / "pf1", temp_.path() / "pf2"};
    places_.game_root = temp_.path() / "pf1" / "Kitten Space Agency";
    for (const auto& folder : places_.program_folders) fs::create_directories(folder);
  }

  FoundPaths search() {
    out_.str("");
    Ledger ledger(out_);
    return search_paths(ledger, places_);
  }

  fs::path file(const fs::path& relative) { return temp_.write(relative.string(), "x"); }
  std::string game_search(int program) {
    return info("Game not found in common locations, searching under " +
                text(places_.program_folders[program]) + "...");
  }
  std::string loader_search(int program) {
    return info("Mod loader not found in common locations, searching under " +
                text(places_.program_folders[program]) + "...");
  }

  TempFolder temp_;
  SearchPlaces places_;
  std::ostringstream out_;
};

TEST_F(SearchPaths, TakesTheUsualPlacesWithoutWalking) {
  const fs::path manifest = file("home/Documents/My Games/Kitten Space Agency/manifest.toml");
  file("pf1/Kitten Space Agency/KSA.exe");
  file("pf1/Kitten Space Agency/Ksaloader.exe");
  file("pf1/Kitten Space Agency/StarMap.exe");
  file("pf1/Another/KSA.exe");  // would come first in a walk

  const FoundPaths found = search();

  EXPECT_EQ(found.manifest_path, manifest);
  EXPECT_EQ(found.game_path, places_.game_root);
  EXPECT_EQ(found.mod_loader_path, places_.game_root);
  EXPECT_EQ(out_.str(), heading("Attempting to find paths.") +
                            success("Found manifest: " + text(manifest)) +
                            success("Found game directory: " + text(places_.game_root)) +
                            success("Found mod loader directory: " + text(places_.game_root)));
}

TEST_F(SearchPaths, TakesTheFirstManifestRootHoldingTheFile) {
  const std::vector<std::vector<int>> placements = {{0, 1, 2, 3}, {1, 3}, {2, 3}, {3}};
  for (const auto& roots : placements) {
    for (int root : roots) file(places_.manifest_roots[root] / "manifest.toml");
    const fs::path expected = places_.manifest_roots[roots.front()] / "manifest.toml";
    EXPECT_EQ(search().manifest_path, expected);
    EXPECT_NE(out_.str().find(success("Found manifest: " + text(expected))), std::string::npos);
    fs::remove_all(temp_.path() / "home");
  }
  // A folder of that name is no manifest.
  fs::create_directories(places_.manifest_roots[0] / "manifest.toml");
  EXPECT_EQ(search().manifest_path, std::nullopt);
  EXPECT_NE(out_.str().find(MANIFEST_MISSING), std::string::npos);
}

TEST_F(SearchPaths, WalksBothProgramFoldersAndReportsWhatIsMissing) {
  file("pf1/Tools/ksa.exe");  // the walk compares names exactly
  file("pf1/Tools/starmap.exe");
  const fs::path game = file("pf2/Games/Kitten/KSA.exe").parent_path();

  const FoundPaths found = search();

  EXPECT_EQ(found.manifest_path, std::nullopt);
  EXPECT_EQ(found.game_path, game);
  EXPECT_EQ(found.mod_loader_path, std::nullopt);
  EXPECT_EQ(out_.str(), heading("Attempting to find paths.") + MANIFEST_MISSING + game_search(0) +
                            game_search(1) + success("Found game directory: " + text(game)) +
                            loader_search(0) + loader_search(1));

  fs::remove_all(game);
  places_.program_folders[1] = temp_.path() / "missing";
  EXPECT_EQ(search().game_path, std::nullopt);
  EXPECT_EQ(out_.str(), heading("Attempting to find paths.") + MANIFEST_MISSING + game_search(0) +
                            game_search(1) + error("KSA.exe not found.") + loader_search(0) +
                            loader_search(1));
}

TEST_F(SearchPaths, GoesDepthFirstSoADeepFolderOfTheFirstBranchWins) {
  fs::create_directories(temp_.path() / "pf1" / "one");
  fs::create_directories(temp_.path() / "pf1" / "two");
  std::vector<fs::path> branches;  // in the order the file system lists them
  for (const auto& entry : fs::directory_iterator(temp_.path() / "pf1")) {
    branches.push_back(entry.path());
  }
  ASSERT_EQ(branches.size(), 2u);
  const fs::path deep = branches[0] / "a" / "b" / "c";
  file(deep / "KSA.exe");
  file(deep / "StarMap.exe");
  file(branches[1] / "KSA.exe");
  file(branches[1] / "Ksaloader.exe");

  const FoundPaths found = search();
  EXPECT_EQ(found.game_path, deep);
  EXPECT_EQ(found.mod_loader_path, deep);
}

// The search written the plain way, with a fresh walk of each program folder for the game
// and again for the loader: what the shared walks must agree with, line by line.
FoundPaths search_with_fresh_walks(std::ostream& out, const SearchPlaces& places) {
  Ledger ledger(out);
  ledger.heading("Attempting to find paths.");
  FoundPaths found;
  for (const auto& root : places.manifest_roots) {
    if (fs::is_regular_file(root / "manifest.toml")) {
      found.manifest_path = root / "manifest.toml";
      ledger.success("Found manifest: " + text(*found.manifest_path));
      break;
    }
  }
  if (!found.manifest_path) ledger.error("Manifest.toml not found in common locations.");

  auto first_folder_with = [](const fs::path& root, const std::vector<std::string>& names) {
    platform::TreeWalk walk(root);
    while (auto listing = walk.next()) {
      for (const auto& file : listing->files) {
        for (const auto& name : names) {
          if (file == name) return std::optional<fs::path>(listing->folder);
        }
      }
    }
    return std::optional<fs::path>();
  };
  if (fs::is_regular_file(places.game_root / "KSA.exe")) {
    found.game_path = places.game_root;
  } else {
    for (const auto& folder : places.program_folders) {
      ledger.info("Game not found in common locations, searching under " + text(folder) + "...");
      found.game_path = first_folder_with(folder, {"KSA.exe"});
      if (found.game_path) break;
    }
  }
  if (found.game_path) {
    ledger.success("Found game directory: " + text(*found.game_path));
  } else {
    ledger.error("KSA.exe not found.");
  }

  for (const char* name : {"StarMap.exe", "Ksaloader.exe"}) {
    if (!found.mod_loader_path && fs::is_regular_file(places.game_root / name)) {
      found.mod_loader_path = places.game_root;
    }
  }
  for (const auto& folder : places.program_folders) {
    if (found.mod_loader_path) break;
    ledger.info("Mod loader not found in common locations, searching under " + text(folder) +
                "...");
    found.mod_loader_path = first_folder_with(folder, {"StarMap.exe", "Ksaloader.exe"});
  }
  if (found.mod_loader_path) {
    ledger.success("Found mod loader directory: " + text(*found.mod_loader_path));
  }
  return found;
}

TEST_F(SearchPaths, FindsWhatFreshWalksFindWhereverTheFilesLie) {
  // Every place for the game, for a StarMap.exe and for a Ksaloader.exe, each also nowhere.
  const std::vector<std::string> folders = {"pf1",         "pf1/Kitten Space Agency",
                                            "pf1/A",       "pf1/A/A1",
                                            "pf1/A/A1/A2", "pf1/B",
                                            "pf1/B/B1",    "pf2",
                                            "pf2/C",       "pf2/C/C1",
                                            "pf2/D"};
  for (const auto& folder : folders) fs::create_directories(temp_.path() / folder);
  file("pf1/A/A1/notes.txt");
  const int places = static_cast<int>(folders.size());
  int cases = 0;
  for (int game = -1; game < places; ++game) {
    for (int starmap = -1; starmap < places; ++starmap) {
      for (int ksaloader = -1; ksaloader < places; ++ksaloader) {
        std::vector<fs::path> placed;
        auto put = [&](int place, const char* name) {
          if (place >= 0) placed.push_back(file(fs::path(folders[place]) / name));
        };
        put(game, "KSA.exe");
        put(starmap, "StarMap.exe");
        put(ksaloader, "Ksaloader.exe");

        std::ostringstream expected_out;
        const FoundPaths expected = search_with_fresh_walks(expected_out, places_);
        const FoundPaths found = search();
        ASSERT_EQ(found.game_path, expected.game_path)
            << game << " " << starmap << " " << ksaloader;
        ASSERT_EQ(found.mod_loader_path, expected.mod_loader_path)
            << game << " " << starmap << " " << ksaloader;
        ASSERT_EQ(out_.str(), expected_out.str()) << game << " " << starmap << " " << ksaloader;
        for (const auto& path : placed) fs::remove(path);
        ++cases;
      }
    }
  }
  EXPECT_EQ(cases, 12 * 12 * 12);
}

TEST(SearchPlaces, BuildsTheFoldersFromTheEnvironment) {
  const std::string sep(1, platform::PATH_SEPARATOR);
  struct Case {
    std::optional<std::string> profile, drive, home_path;
    std::string home;
  };
  const Case cases[] = {
      {"/users/jos\xc3\xa9", "D:", "/elsewhere", "/users/jos\xc3\xa9"},
      {std::nullopt, "D:", "\\Users\\kit", "D:\\Users\\kit"},
      {std::nullopt, std::nullopt, "/home/kit", "/home/kit"},
      {std::nullopt, "D:", std::nullopt, "~"},
      {std::nullopt, std::nullopt, std::nullopt, "~"},
  };
  for (const auto& c : cases) {
    const ScopedEnv profile("USERPROFILE", c.profile);
    const ScopedEnv drive("HOMEDRIVE", c.drive);
    const ScopedEnv home_path("HOMEPATH", c.home_path);
    const SearchPlaces places = search_places(std::nullopt);
    const std::string documents = c.home + sep + "Documents";
    const std::string onedrive = c.home + sep + "OneDrive" + sep + "Documents";
    std::vector<std::string> roots;
    for (const auto& root : places.manifest_roots) roots.push_back(text(root));
    EXPECT_EQ(roots,
              (std::vector<std::string>{documents + sep + "My Games" + sep + "Kitten Space Agency",
                                        documents + sep + "Kitten Space Agency",
                                        onedrive + sep + "My Games" + sep + "Kitten Space Agency",
                                        onedrive + sep + "Kitten Space Agency"}))
        << c.home;
  }
}

TEST(SearchPlaces, LooksInTheReportedDocumentsFolderFirstAndInEachFolderOnce) {
  const std::string sep(1, platform::PATH_SEPARATOR);
  const ScopedEnv profile("USERPROFILE", "/users/kit");
  const std::string game = sep + "Kitten Space Agency";
  const std::string in_my_games = sep + "My Games" + game;
  const std::string documents = "/users/kit" + sep + "Documents";
  const std::string onedrive = "/users/kit" + sep + "OneDrive" + sep + "Documents";
  struct Case {
    std::string reported;
    std::vector<std::string> bases;
  };
  const Case cases[] = {
      {"D:\\Redirected\\Docs", {"D:\\Redirected\\Docs", documents, onedrive}},
      // Windows reports the home folder's own Documents: looked in once, first.
      {documents, {documents, onedrive}},
      {"/USERS/kit/documents", {"/USERS/kit/documents", onedrive}},
      {onedrive, {onedrive, documents}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> expected;
    for (const auto& base : c.bases) {
      expected.push_back(base + in_my_games);
      expected.push_back(base + game);
    }
    std::vector<std::string> roots;
    for (const auto& root : search_places(c.reported).manifest_roots) roots.push_back(text(root));
    EXPECT_EQ(roots, expected) << c.reported;
  }
}

TEST(SearchPlaces, FallsBackToTheStandardProgramFolders) {
  ScopedEnv program_files("ProgramFiles", std::nullopt);
  ScopedEnv program_files_x86("ProgramFiles(x86)", std::nullopt);
  SearchPlaces places = search_places();
  ASSERT_EQ(places.program_folders.size(), 2u);
  EXPECT_EQ(text(places.program_folders[0]), "C:\\Program Files");
  EXPECT_EQ(text(places.program_folders[1]), "C:\\Program Files (x86)");
  EXPECT_EQ(places.game_root, fs::path("C:\\Program Files") / "Kitten Space Agency");

  program_files.set("/opt/programs");
  program_files_x86.set("/opt/programs32");
  places = search_places();
  EXPECT_EQ(text(places.program_folders[0]), "/opt/programs");
  EXPECT_EQ(text(places.program_folders[1]), "/opt/programs32");
  EXPECT_EQ(places.game_root, fs::path("/opt/programs") / "Kitten Space Agency");
}

}  // namespace
}  // namespace ferrowind
