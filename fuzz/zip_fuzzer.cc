// Fuzzes ZIP extraction. An input whose first byte is even is taken as archive bytes as they
// are; one whose first byte is odd describes members (kind, name, content) from which a valid
// archive is written, so that member names and kinds, the part that decides where files land,
// are fuzzed directly rather than behind the archive's checksums. Extraction goes into a target
// folder that sits deep inside a sandbox, with the process's working folder also inside it;
// after every input the sandbox must hold nothing but the way down to the target, and nothing
// under the target may be a symbolic link. The target is emptied after each input. The described
// names also go through the Windows name rules, which no extraction here uses: every part they
// give must be a plain name that Windows stores as it is.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/paths.h"
#include "platform/zip.h"
#include "platform/zip_member_names.h"
#include "tests/support/stored_zip.h"

namespace fs = std::filesystem;
using fuzzing::require;

namespace {

struct Sandbox {
  fs::path root;    // holds only "a" (the way down) and "cwd" (the working folder)
  fs::path target;  // root/a/b/target
  fs::path cwd;     // root/cwd, empty: the working folder while an archive is extracted
};

const Sandbox& sandbox() {
  static const Sandbox made = [] {
    Sandbox box;
    box.root = fuzzing::scratch_folder() / "sandbox";
    box.target = box.root / "a" / "b" / "target";
    box.cwd = box.root / "cwd";
    for (const fs::path& folder : {box.target.parent_path(), box.cwd}) {
      std::error_code error;
      fs::create_directories(folder, error);
      require(!error, "the sandbox can be made");
    }
    return box;
  }();
  return made;
}

using Member = testing_support::ZipMember;

// Reads the members an odd first byte announces: for each, a kind byte, a name length byte, the
// name, a content length byte and the content. Missing bytes end the list.
std::vector<Member> members_from(std::string_view input) {
  static constexpr std::uint32_t MODES[] = {0100644, 040755, 0120777, 0100755, 0100000, 0};
  std::vector<Member> members;
  std::size_t at = 1;
  auto take = [&](std::size_t count) {
    const std::string_view part = input.substr(std::min(at, input.size()), count);
    at += count;
    return std::string(part);
  };
  while (at + 2 <= input.size()) {
    Member member;
    const auto kind = static_cast<unsigned char>(input[at++]);
    member.unix_mode =
        kind < std::size(MODES) ? MODES[kind] : static_cast<std::uint32_t>(kind) << 12;
    member.name = take(static_cast<unsigned char>(input[at++]));
    const std::size_t length = at < input.size() ? static_cast<unsigned char>(input[at++]) : 0;
    member.data = take(length);
    members.push_back(std::move(member));
  }
  return members;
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

// Each part is one plain name under `rules`: no separator, nothing the system replaces, no
// "." or "..", and under rules that drop trailing dots and spaces, none to drop and no device.
void check_member_path(std::string_view name, const platform::MemberNameRules& rules) {
  for (const std::string& part : platform::member_path(name, rules).parts) {
    require(!part.empty() && part != "." && part != "..", "a part names a file of its own");
    require(part.find_first_of(rules.separators) == std::string::npos &&
                part.find_first_of(rules.replaced) == std::string::npos,
            "a part holds no separator and no character the system cannot hold");
    if (!rules.drops_trailing_dots_and_spaces) continue;
    require(part.back() != '.' && part.back() != ' ', "no part ends in a dot or a space");
    std::string stem = part.substr(0, part.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    for (char& c : stem) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    require(std::find(rules.device_names.begin(), rules.device_names.end(), stem) ==
                rules.device_names.end(),
            "no part names a device");
  }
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
  const bool described = size > 0 && (data[0] & 1) != 0;
  const std::vector<Member> members = described ? members_from(input) : std::vector<Member>();
  const std::string archive = described ? testing_support::stored_zip(members) : std::string(input);
  for (const Member& member : members) {
    // As libzip hands the name out: each NUL byte turned into a space.
    std::string name = member.name;
    std::replace(name.begin(), name.end(), '\0', ' ');
    check_member_path(name, platform::WINDOWS_NAME_RULES);
    check_member_path(name, platform::POSIX_NAME_RULES);
  }

  // Only the extraction runs in the sandbox's working folder, so that a relative path that
  // escapes shows there; libFuzzer's own relative paths stay where it was started.
  std::error_code error;
  const fs::path started_in = fs::current_path(error);
  fs::current_path(box.cwd, error);
  require(!error, "the working folder can be entered");
  const platform::Result<platform::ExtractedArchive> extracted =
      platform::extract_zip_bytes(archive, box.target);
  fs::current_path(started_in, error);
  require(!error, "the first working folder can be entered again");
  if (extracted.ok()) {
    require(extracted->member_count > 0 || extracted->first_member.empty(),
            "an archive without members has no first member");
    // A name or content holding an end record of its own can make libzip see another archive.
    const bool unambiguous = archive.find("PK\x05\x06") == archive.size() - 22 &&
                             archive.find("PK\x06\x06") == std::string::npos &&
                             archive.find("PK\x06\x07") == std::string::npos;
    if (described && unambiguous) {
      require(extracted->member_count == members.size(), "every member is counted");
      // libzip hands names out as C strings, with each NUL byte turned into a space.
      std::string stored = members.empty() ? std::string() : members.front().name;
      std::replace(stored.begin(), stored.end(), '\0', ' ');
      require(extracted->first_member == stored, "the first member is named as stored");
    }
  } else {
    require(!extracted.reason().empty(), "a failure has a reason");
  }
  check_sandbox(box);

  fs::remove_all(box.target, error);
  require(!error, "the target can be emptied");
  return 0;
}
