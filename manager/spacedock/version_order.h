// Which of two versions of a mod is the newer: by SpaceDock's own order where it knows both, and
// by reading the version texts as people write them where it cannot (a mod.toml `version`).
#pragma once

#include <cstdint>
#include <string_view>

#include "manager/spacedock/spacedock_answers.h"

namespace ferrowind {

// Compares two version texts: negative when `a` is older, zero when they are the same version,
// positive when `a` is newer. A leading "v" before a digit is dropped; runs of digits compare by
// their value ("1.10" after "1.9", "01" as "1"), other runs by their lower-cased text; "." "-"
// "_" "+" and spaces only separate. Where one text ends, more zeros change nothing ("1.2" is
// "1.2.0"), a number makes the longer newer ("1.2.1") and a word makes it older ("1.0-beta"
// before "1.0"); a number is newer than a word in the same place.
int compare_version_texts(std::string_view a, std::string_view b);

// Whether the version `candidate` of `mod` is newer than its version `installed`: by their places
// in SpaceDock's list (newest first) when both are in it, else by their ids, which SpaceDock gives
// in the order versions are uploaded.
bool is_newer_version(const SpaceDockMod& mod, std::int64_t candidate, std::int64_t installed);

// Whether `mod`'s default version is newer than the installed version known only by its text:
// by places in the list when the text is one of the mod's friendly versions, else by
// compare_version_texts.
bool default_is_newer_than(const SpaceDockMod& mod, std::string_view installed);

}  // namespace ferrowind
