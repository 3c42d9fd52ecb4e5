// How companion descriptor values are shown: names in quotes and brackets, metadata values as
// text, metadata keys as display keys.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "manager/console/ledger.h"
#include "platform/toml.h"

namespace ferrowind {

// `text` in quotes: single quotes, or double quotes when it holds a single quote and no double
// quote. Backslashes, tab, LF, CR, other control characters and the chosen quote are escaped
// ('a\\b', 'x\ty', '\x07', 'both\'"q').
std::string quoted_text(std::string_view text);

// "[" and "]" around the quoted names separated by ", "; "[]" for none.
std::string bracket_form(const std::vector<std::string>& names);

// A float in the shortest form that reads back to the same value: fixed notation with at least
// one fraction digit for decimal exponents -4 to 15 (1.0, 0.0001), otherwise exponent form
// (1e+16, 1e-05); "inf", "-inf", "nan".
std::string float_form(double value);

// A metadata value as text: strings unchanged, integers in decimal, True/False, dates and times
// as 1979-05-27 07:32:00.500000+00:00, arrays and tables in brackets and braces with strings
// quoted.
std::string value_form(const platform::TomlValue& value);

// The name of a value's kind: str, int, float, bool, list, dict, datetime, date or time.
std::string_view type_name(const platform::TomlValue& value);

// A metadata key for display: underscores become spaces, then title case ("mod_author" ->
// "Mod Author").
std::string display_key(std::string_view key);

// The metadata table as display rows in file order, ready for the console (platform::printable);
// a later key with the same display key replaces the earlier value in the earlier one's place.
Ledger::Entries metadata_entries(const platform::TomlTable& metadata);

}  // namespace ferrowind
