// The release document: the JSON object the release endpoint returns.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace ferrowind {

// What the manager reads of the release document.
struct ReleaseDocument {
  // `tag_name`; absent when it is missing, null or empty.
  std::optional<std::string> tag;
  // The `browser_download_url` of each entry of `assets` whose `name` ends in ".minisig" (the
  // release archive's signature), in the document's order. Entries of another shape are passed
  // over, and so is an `assets` that is not an array: they never fail the document.
  std::vector<std::string> signature_urls;
};

// The document in `json_text`. Fails when the text is not JSON or not a JSON object, or its
// `tag_name` is neither absent, null nor a string.
platform::Result<ReleaseDocument> read_release_document(std::string_view json_text);

// The document's `tag_name`; absent when it is missing, null or empty. Fails when the text is
// not JSON or not a JSON object (or the tag is not a string).
platform::Result<std::optional<std::string>> read_release_tag(std::string_view json_text);

}  // namespace ferrowind
