// Reads the release document, the JSON object the release endpoint returns, with nlohmann-json
// (the one file that uses it). Only `tag_name` and the signature among the `assets` matter to
// us; everything else is ignored.
#include "manager/selfupdate/release_document.h"

#include <nlohmann/json.hpp>

#include "platform/unicode.h"

namespace ferrowind {
namespace {

// nlohmann's messages start with "[json.exception.parse_error.101] "; the rest reads well. Its
// "; last read: '...'" quotes the document's own bytes, which need not be UTF-8: since the reason
// is printed, that quote goes when it is not (and any byte left over from it becomes '?').
std::string readable(const std::string& message) {
  std::string text = message;
  if (text.starts_with("[json.exception.")) {
    if (const size_t end = text.find("] "); end != std::string::npos) text.erase(0, end + 2);
  }
  if (!platform::check_utf8(text).ok()) {
    if (const size_t quote = text.find("; last read: "); quote != std::string::npos) {
      text.resize(quote);
    }
    if (!platform::check_utf8(text).ok()) {
      for (char& c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) c = '?';
      }
    }
  }
  return text;
}

}  // namespace

platform::Result<ReleaseDocument> read_release_document(std::string_view json_text) {
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(json_text);
  } catch (const nlohmann::json::exception& failure) {
    return platform::Failure{"release document is not JSON: " + readable(failure.what())};
  }
  if (!document.is_object()) {
    return platform::Failure{"release document is not a JSON object"};
  }
  ReleaseDocument release;
  const auto tag = document.find("tag_name");
  if (tag != document.end() && !tag->is_null()) {
    if (!tag->is_string()) {
      return platform::Failure{"tag_name in the release document is not a string"};
    }
    if (!tag->get_ref<const std::string&>().empty()) release.tag = tag->get<std::string>();
  }
  const auto assets = document.find("assets");
  if (assets != document.end() && assets->is_array()) {
    for (const auto& asset : *assets) {
      if (!asset.is_object()) continue;
      const auto name = asset.find("name");
      const auto url = asset.find("browser_download_url");
      if (name == asset.end() || !name->is_string() || url == asset.end() || !url->is_string()) {
        continue;
      }
      if (name->get_ref<const std::string&>().ends_with(".minisig")) {
        release.signature_urls.push_back(url->get<std::string>());
      }
    }
  }
  return release;
}

platform::Result<std::optional<std::string>> read_release_tag(std::string_view json_text) {
  auto release = read_release_document(json_text);
  if (!release) return platform::Failure{release.reason()};
  return std::move(release->tag);
}

}  // namespace ferrowind
