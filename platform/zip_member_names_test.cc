// The member-name rules of both systems, run on every system: each stored name against where it
// lands under the POSIX rules and under the Windows rules.
#include "platform/zip_member_names.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace platform {
namespace {

// The parts joined with '/', and a '/' after them for a folder entry; "" when the name names
// nothing below the target.
std::string landing(const MemberPath& path) {
  if (path.parts.empty()) return "";
  return joined(path.parts, path.parts.size()) + (path.folder ? "/" : "");
}

struct NameCase {
  std::string member;
  std::string posix;
  std::string windows;
};

// The names Windows opens as devices, written out here rather than taken from the rules.
const std::vector<std::string> DEVICE_NAMES = {
    "CON",         "PRN",         "AUX",         "NUL",         "COM1",        "COM2",
    "COM3",        "COM4",        "COM5",        "COM6",        "COM7",        "COM8",
    "COM9",        "LPT1",        "LPT2",        "LPT3",        "LPT4",        "LPT5",
    "LPT6",        "LPT7",        "LPT8",        "LPT9",        "COM\xc2\xb9", "COM\xc2\xb2",
    "COM\xc2\xb3", "LPT\xc2\xb9", "LPT\xc2\xb2", "LPT\xc2\xb3",
};

std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::vector<NameCase> name_cases() {
  std::vector<NameCase> cases = {
      // Drive letters go, on both systems (an archive made on Windows may carry them).
      {"C:/drive/file.txt", "drive/file.txt", "drive/file.txt"},
      {"c:relative.txt", "relative.txt", "relative.txt"},
      {"C:\\win\\f.txt", "\\win\\f.txt", "win/f.txt"},
      {"C:", "", ""},
      {"1:/x", "1:/x", "1_/x"},  // only a letter makes a drive
      {"ab:c", "ab:c", "ab_c"},
      // Leading separators go.
      {"/abs/file.txt", "abs/file.txt", "abs/file.txt"},
      {"///abs2/file.txt", "abs2/file.txt", "abs2/file.txt"},
      {"\\abs\\f.txt", "\\abs\\f.txt", "abs/f.txt"},
      {"\\\\server\\share\\f.txt", "\\\\server\\share\\f.txt", "server/share/f.txt"},
      {"/", "", ""},
      // ".." and "." parts go; nothing climbs out.
      {"../../evil.txt", "evil.txt", "evil.txt"},
      {"a/../b.txt", "a/b.txt", "a/b.txt"},
      {"..\\..\\back.txt", "..\\..\\back.txt", "back.txt"},
      {"a\\..\\..\\b.txt", "a\\..\\..\\b.txt", "a/b.txt"},
      {"..", "", ""},
      {"../", "", ""},
      {"./dot/./x.txt", "dot/x.txt", "dot/x.txt"},
      {".\\x", ".\\x", "x"},
      // Empty parts go.
      {"", "", ""},
      {"a//b//c.txt", "a/b/c.txt", "a/b/c.txt"},
      {"a/\\/b", "a/\\/b", "a/b"},
      // A trailing separator makes a folder entry.
      {"Mod/", "Mod/", "Mod/"},
      {"Mod\\Sub\\", "Mod\\Sub\\", "Mod/Sub/"},
      {"Mod//", "Mod/", "Mod/"},
      // A backslash separates only on Windows.
      {"dir\\sub\\f.txt", "dir\\sub\\f.txt", "dir/sub/f.txt"},
      // Characters Windows names cannot hold; ':' would name an alternate data stream.
      {"bad:name?<|>\"*.txt", "bad:name?<|>\"*.txt", "bad_name______.txt"},
      {"file.txt:stream", "file.txt:stream", "file.txt_stream"},
      {"a\x01"
       "b\x1f"
       "c\t",
       "a\x01"
       "b\x1f"
       "c\t",
       "a_b_c_"},
      {"\xc3\xa9:\xc3\xbc.txt", "\xc3\xa9:\xc3\xbc.txt", "\xc3\xa9_\xc3\xbc.txt"},  // é:ü.txt
      // Trailing dots and spaces, which Windows drops itself; leading ones stay.
      {"trail. /dots../x.txt", "trail. /dots../x.txt", "trail/dots/x.txt"},
      {"...\\y.txt", "...\\y.txt", "y.txt"},
      {"a/.../b", "a/.../b", "a/b"},
      {"a/. ./b", "a/. ./b", "a/b"},
      {"name. . ", "name. . ", "name"},
      {"a.b.", "a.b.", "a.b"},
      {" lead/.hidden", " lead/.hidden", " lead/.hidden"},
      // Device names in a folder's place and with extensions.
      {"Mod/con.txt", "Mod/con.txt", "Mod/_con.txt"},
      {"con/x.txt", "con/x.txt", "_con/x.txt"},
      {"lpt1 .log/com9", "lpt1 .log/com9", "_lpt1 .log/_com9"},
      {"CON .txt", "CON .txt", "_CON .txt"},
      {"CON.", "CON.", "_CON"},
      {"NUL ", "NUL ", "_NUL"},
      {"Aux.tar.gz", "Aux.tar.gz", "_Aux.tar.gz"},
      {"cOm\xc2\xb9", "cOm\xc2\xb9", "_cOm\xc2\xb9"},
      // Names that merely start with a device name, or look like one, stay.
      {"Mod/console.txt", "Mod/console.txt", "Mod/console.txt"},
      {"CONSOLE", "CONSOLE", "CONSOLE"},
      {"NULL.txt", "NULL.txt", "NULL.txt"},
      {"AUXILIARY", "AUXILIARY", "AUXILIARY"},
      {"COM10", "COM10", "COM10"},
      {"LPT", "LPT", "LPT"},
      {"COM0", "COM0", "COM0"},
      {"lpt0.txt", "lpt0.txt", "lpt0.txt"},
      {"COM\xe2\x81\xb4", "COM\xe2\x81\xb4", "COM\xe2\x81\xb4"},  // COM⁴
      {"COM\xc2\xb9\xc2\xb9", "COM\xc2\xb9\xc2\xb9", "COM\xc2\xb9\xc2\xb9"},
      {"xCON", "xCON", "xCON"},
      {" CON", " CON", " CON"},
      {"CON-1.txt", "CON-1.txt", "CON-1.txt"},
      {"CON:", "CON:", "CON_"},
  };
  // Every device name, alone and with an extension, in its own and in lower case.
  for (const std::string& device : DEVICE_NAMES) {
    for (const std::string& name : {device, ascii_lower(device)}) {
      for (const std::string_view suffix : {"", ".txt", ".tar.gz", "  .log", "."}) {
        const std::string stored = name + std::string(suffix);
        const std::string kept = suffix == "." ? name : stored;
        cases.push_back({"Mod/" + stored, "Mod/" + stored, "Mod/_" + kept});
      }
    }
  }
  return cases;
}

TEST(MemberNames, LandWhereEachSystemsRulesPutThem) {
  for (const NameCase& c : name_cases()) {
    SCOPED_TRACE(c.member);
    EXPECT_EQ(landing(member_path(c.member, POSIX_NAME_RULES)), c.posix);
    EXPECT_EQ(landing(member_path(c.member, WINDOWS_NAME_RULES)), c.windows);
  }
}

TEST(MemberNames, TheNativeRulesAreThoseOfThisSystem) {
#ifdef _WIN32
  EXPECT_EQ(&NATIVE_NAME_RULES, &WINDOWS_NAME_RULES);
#else
  EXPECT_EQ(&NATIVE_NAME_RULES, &POSIX_NAME_RULES);
#endif
}

struct KeyCase {
  std::string first;
  std::string second;
  bool same_on_posix;
  bool same_on_windows;  // NTFS compares names code point by code point, upper-cased
};

TEST(MemberNames, SameFileKeysMatchExactlyTheNamesOfOneFile) {
  const std::vector<KeyCase> cases = {
      {"Mod/a.txt", "Mod/a.txt", true, true},
      {"Mod/a.txt", "Mod/A.txt", false, true},
      {"Mod/a.txt", "MOD/A.TXT", false, true},
      {"Mod/a.txt", "Mod/b.txt", false, false},
      {"Mod/\xcf\x83.txt", "Mod/\xcf\x82.txt", false, true},  // σ and ς
      {"Mod/\xcf\x82.txt", "Mod/\xce\xa3.txt", false, true},  // ς and Σ
      {"Mod/\xc3\x9f.txt", "Mod/SS.txt", false, false},       // ß is not SS
      {"Mod/\xc3\x9f.txt", "Mod/ss.txt", false, false},
      {"Mod/\xc3\x9f.txt", "Mod/\xe1\xba\x9e.txt", false, false},  // nor ẞ
      {"Mod/\xc3\xa9.txt", "Mod/\xc3\x89.TXT", false, true},       // é and É
      {"Mod/\xc3\xa9.txt", "Mod/e\xcc\x81.txt", false, false},     // é and e + U+0301
      {"Mod/i.txt", "Mod/\xc4\xb0.txt", false, false},             // i and İ
      {"Mod/\xef\xbd\x81", "Mod/\xef\xbc\xa1", false, true},       // full-width a and A
      // The cleaned names count: Windows drops the trailing dot and takes \ as a separator.
      {"Mod/a.txt.", "mod\\A.TXT", false, true},
      {"a/b", "a/b/", true, true},
      {"a/bc", "ab/c", false, false},  // parts do not run together
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.first + " | " + c.second);
    for (const auto* rules : {&POSIX_NAME_RULES, &WINDOWS_NAME_RULES}) {
      const bool same = same_file_key(member_path(c.first, *rules).parts, *rules) ==
                        same_file_key(member_path(c.second, *rules).parts, *rules);
      EXPECT_EQ(same, rules == &POSIX_NAME_RULES ? c.same_on_posix : c.same_on_windows)
          << (rules == &POSIX_NAME_RULES ? "POSIX" : "Windows");
    }
  }
}

}  // namespace
}  // namespace platform
