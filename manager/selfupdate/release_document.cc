// Reads the release document, the JSON object the release endpoint returns, with nlohmann-json
// (the one file that uses it). Only `tag_name` matters to us; everything else is ignored.
#include "manager/selfupdate/release_document.h"

#include <nlohmann/json.hpp>

namespace ferrowind {
namespace {

// nlohmann's messages start with "[json.exception.parse_error.101] "; the rest reads well.
std::string readable(const std::string& message) {
  if (message.starts_with("[json.exception.")) {
    if (const size_t end = message.find("] "); end != std::string::npos) {
      return message.substr(end + 2);
    }
  }
  return message;
}

}  // namespace

platform::Result<std::optional<std::string>> read_release_tag(std::string_view json_text) {
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(json_text);
  } catch (const nlohmann::json::exception& failure) {
    return platform::Failure{"release document is not JSON: " + readable(failure.what())};
  }
  if (!document.is_object()) {
    return platform::Failure{"release document is not a JSON object"};
  }
  const auto tag = document.find("tag_name");
  if (tag == document.end() || tag->is_null()) return std::optional<std::string>();
  if (!tag->is_string()) {
    return platform::Failure{"tag_name in the release document is not a string"};
  }
  std::string text = tag->get<std::string>();
  if (text.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(text));
}

}  // namespace ferrowind
