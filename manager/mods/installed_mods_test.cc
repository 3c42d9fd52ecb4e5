#include "manager/mods/installed_mods.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "manager/console/ledger.h"
#include "platform/paths.h"
#include "tests/support/ledger_lines.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace ferrowind {
namespace {

using testing_support::TempFolder;

// The entries' names in the order the file system lists them.
std::vector<std::string> listing_order(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(platform::to_utf8(entry.path().filename()));
  }
  return names;
}

std::vector<std::string> folder_names(const std::vector<ModFolder>& folders) {
  std::vector<std::string> names;
  for (const ModFolder& folder : folders) names.push_back(folder.folder_name);
  return names;
}

TEST(ListModFolders, ListsInListingOrderWithTheChosenEntries) {
  TempFolder temp;
  const fs::path content = temp.path() / "Content";
  temp.write("Content/ModA/mod.toml", "name = 'A'");
  temp.write("Content/notes.txt", "not a mod");
  temp.write("Content/ModB/readme.txt", "no descriptor");
  fs::create_directories(content / "Empty");
#ifndef _WIN32
  fs::create_directory_symlink(content / "ModA", content / "Linked");
  fs::create_symlink(content / "notes.txt", content / "FileLink");
#endif
  const std::vector<std::string> order = listing_order(content);

  const ModFolderListing every = list_mod_folders(content, ListedEntries::every_entry);
  EXPECT_FALSE(every.failure.has_value());
  EXPECT_EQ(folder_names(every.folders), order);
  for (const ModFolder& folder : every.folders) {
    EXPECT_EQ(folder.folder, content / platform::to_path(folder.folder_name));
  }

  std::vector<std::string> folders_in_order;
  for (const std::string& name : order) {
    if (name != "notes.txt" && name != "FileLink") folders_in_order.push_back(name);
  }
  const ModFolderListing folders = list_mod_folders(content, ListedEntries::folders_only);
  EXPECT_FALSE(folders.failure.has_value());
  EXPECT_EQ(folder_names(folders.folders), folders_in_order);
}

TEST(ListModFolders, MarksTheCoreFolderInAnyLetterCase) {
  const struct {
    const char* name;
    bool is_core;
  } cases[] = {{"core", true},   {"Core", true},   {"CORE", true}, {"cOrE", true},
               {"core2", false}, {"xcore", false}, {"cor", false}, {"coreмод", false}};
  for (const auto& c : cases) {
    TempFolder temp;
    fs::create_directories(temp.path() / "Content" / platform::to_path(c.name));
    const ModFolderListing listing =
        list_mod_folders(temp.path() / "Content", ListedEntries::every_entry);
    ASSERT_EQ(listing.folders.size(), 1u) << c.name;
    EXPECT_EQ(listing.folders[0].folder_name, c.name);
    EXPECT_EQ(listing.folders[0].is_core, c.is_core) << c.name;
  }
}

TEST(ListModFolders, AMissingFolderGivesNoEntriesAndTheReason) {
  TempFolder temp;
  for (const ListedEntries entries : {ListedEntries::every_entry, ListedEntries::folders_only}) {
    const ModFolderListing listing = list_mod_folders(temp.path() / "Missing", entries);
    EXPECT_TRUE(listing.folders.empty());
    ASSERT_TRUE(listing.failure.has_value());
    EXPECT_FALSE(listing.failure->empty());
  }
}

TEST(ReadInstalledMods, KeepsTheNamedModsInTheOrderGivenAndReadsEachDescriptorOnce) {
  TempFolder temp;
  const fs::path content = temp.path() / "Content";
  temp.write("Content/Core/mod.toml", "name = 'Core'");
  temp.write("Content/Dirty/mod.toml", "\xEF\xBB\xBFname = 'Dirty'\r\n");
  temp.write("Content/Twin/mod.toml", "name = 'Dirty'");
  temp.write("Content/NoName/mod.toml", "version = '1'");
  temp.write("Content/EmptyName/mod.toml", "name = ''");
  temp.write("Content/Latin1/mod.toml", "name = 'Caf\xE9'");
  temp.write("Content/NoDescriptor/readme.txt", "name = 'Loose'");
  temp.write("Content/file.toml", "name = 'File'");

  // The order given is kept, whatever the listing order: here the reverse of it.
  std::vector<ModFolder> folders = list_mod_folders(content, ListedEntries::every_entry).folders;
  std::reverse(folders.begin(), folders.end());

  std::ostringstream out;
  Ledger ledger(out);
  const std::vector<InstalledMod> mods = read_installed_mods(ledger, folders);

  std::vector<std::string> expected_folders;
  for (const ModFolder& folder : folders) {
    const std::string& name = folder.folder_name;
    if (name == "Core" || name == "Dirty" || name == "Twin") expected_folders.push_back(name);
  }
  std::vector<std::string> got_folders;
  for (const InstalledMod& mod : mods) {
    got_folders.push_back(mod.folder_name);
    EXPECT_EQ(mod.name, mod.folder_name == "Core" ? "Core" : "Dirty");
    EXPECT_EQ(mod.is_core, mod.folder_name == "Core");
    EXPECT_EQ(mod.folder, content / platform::to_path(mod.folder_name));
  }
  EXPECT_EQ(got_folders, expected_folders);

  // One line for the one descriptor that cannot be read; the others are passed over silently.
  const std::string latin1 = platform::to_utf8(content / "Latin1" / "mod.toml");
  EXPECT_EQ(out.str(), testing_support::error_line(
                           "Failed to decode " + latin1 +
                           ". It might not be a standard text format: 'utf-8' codec can't decode "
                           "byte 0xe9 in position 11: invalid continuation byte"));
  // Reading cleaned the descriptor that needed it.
  EXPECT_EQ(temp.read("Content/Dirty/mod.toml"), "name = 'Dirty'");
}

}  // namespace
}  // namespace ferrowind
