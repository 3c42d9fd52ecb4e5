// Fuzzes ZIP extraction with arbitrary archive bytes. Extraction goes into a target folder that
// sits deep inside a sandbox, with the process's working folder also inside it; after every
// input the sandbox must hold nothing but the way down to the target, and nothing under the
// target may be a symbolic link, whatever member names, link members or path tricks the archive
// carries. The target is emptied after each input.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/paths.h"
#include "platform/zip.h"

namespace fs = std::filesystem;
using fuzzing::require;

namespace {

struct Sandbox {
  fs::path root;    // holds only "a" (the way down) and "cwd" (the working folder)
  fs::path target;  // root/a/b/target
  fs::path cwd;     // root/cwd, empty
};

const Sandbox& sandbox() {
  static const Sandbox made = [] {
    Sandbox box;
    box.root = fuzzing::scratch_folder() / "sandbox";
    box.target = box.root / "a" / "b" / "target";
    box.cwd = box.root / "cwd";
    std::error_code error;
    fs::create_directories(box.target.parent_path(), error);
    fs::create_directories(box.cwd, error);
    require(!error, "the sandbox can be made");
    require(chdir(box.cwd.c_str()) == 0, "the working folder can be entered");
    return box;
  }();
  return made;
}

// The names directly inside `folder`, without following links.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    names.push_back(platform::to_utf8(it->path().filename()));
  }
  require(!error, "a sandbox folder can be listed");
  return names;
}

void check_sandbox(const Sandbox& box) {
  std::error_code error;
  for (const fs::path& folder : {box.root, box.root / "a", box.root / "a" / "b"}) {
    require(fs::symlink_status(folder, error).type() == fs::file_type::directory,
            "the way down to the target is still made of plain folders");
  }
  std::vector<std::string> root = names_in(box.root);
  std::sort(root.begin(), root.end());
  require(root == std::vector<std::string>{"a", "cwd"},
          "nothing was written beside the way down to the target");
  require(names_in(box.root / "a") == std::vector<std::string>{"b"},
          "nothing was written beside the target's parent");
  const std::vector<std::string> parent = names_in(box.root / "a" / "b");
  require(parent.empty() || parent == std::vector<std::string>{"target"},
          "nothing was written beside the target");
  require(names_in(box.cwd).empty(), "nothing was written into the working folder");

  const fs::file_type target_kind = fs::symlink_status(box.target, error).type();
  require(target_kind == fs::file_type::not_found || target_kind == fs::file_type::directory,
          "the target is a plain folder");
  if (target_kind != fs::file_type::directory) return;
  for (fs::recursive_directory_iterator it(box.target, error), end; !error && it != end;
       it.increment(error)) {
    const fs::file_type kind = it->symlink_status(error).type();
    require(kind == fs::file_type::regular || kind == fs::file_type::directory,
            "everything extracted is a plain file or folder");
  }
  require(!error, "the target can be walked");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Sandbox& box = sandbox();
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const platform::Result<platform::ExtractedArchive> extracted =
      platform::extract_zip_bytes(input, box.target);
  if (extracted.ok()) {
    require(extracted->member_count > 0 || extracted->first_member.empty(),
            "an archive without members has no first member");
  } else {
    require(!extracted.reason().empty(), "a failure has a reason");
  }
  check_sandbox(box);

  std::error_code error;
  fs::remove_all(box.target, error);
  require(!error, "the target can be emptied");
  return 0;
}
