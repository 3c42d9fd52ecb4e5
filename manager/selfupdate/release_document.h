// The release document: the JSON object the release endpoint returns.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace ferrowind {

// The document's `tag_name`; absent when it is missing, null or empty. Fails when the text is
// not JSON or not a JSON object (or the tag is not a string).
platform::Result<std::optional<std::string>> read_release_tag(std::string_view json_text);

}  // namespace ferrowind
