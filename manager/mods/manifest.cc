// Regenerates the game manifest from the Content folder: one enabled entry per mod folder whose
// descriptor names it, in listing order, with the core folder's entry first. The manifest is
// written key by key so that each entry reads `id`, then `enabled`.
#include "manager/mods/manifest.h"
#include "manager/mods/content_folder.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "manager/mods/mod_descriptor.h"
#include "manager/shell/ledger.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/toml.h"
#include "platform/unicode.h"

namespace fs = std::filesystem;

namespace ferrowind {
namespace {

// The `mods` array as array-of-tables sections, or an empty array when there are none.
std::string manifest_text(const std::vector<std::string>& ids) {
  if (ids.empty()) return "mods = []\n";
  std::string text;
  for (const std::string& id : ids) {
    if (!text.empty()) text += '\n';
    text += "[[mods]]\nid = " + platform::toml_basic_string(id) + "\nenabled = true\n";
  }
  return text;
}

}  // namespace

void rebuild_manifest(Ledger& ledger, const std::string& manifest_path,
                      const std::string& game_path) {
  const auto existing = existing_content_folder(ledger, game_path);
  if (!existing) return;
  const fs::path& content = *existing;

  std::optional<std::string> core;
  std::vector<std::string> others;
  std::error_code error;
  fs::directory_iterator entries(content, error);
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    const fs::path descriptor = entries->path() / MOD_DESCRIPTOR;
    std::error_code missing;
    if (!fs::exists(descriptor, missing)) continue;
    std::optional<std::string> name = read_mod_name(descriptor, ledger);
    if (!name || name->empty()) continue;
    if (platform::to_lower(platform::to_utf8(entries->path().filename())) == "core") {
      core = std::move(name);
    } else {
      others.push_back(std::move(*name));
    }
  }
  if (error) {
    ledger.error("Failed to list the Content folder " + platform::to_utf8(content) + ": " +
                 error.message());
    return;
  }

  std::vector<std::string> ids;
  ids.reserve(others.size() + 1);
  if (core) ids.push_back(std::move(*core));
  ids.insert(ids.end(), others.begin(), others.end());

  if (manifest_path.empty()) {
    ledger.error("Failed to write manifest.toml: the manifest path is not set.");
    return;
  }
  if (const platform::Status written =
          platform::write_file(platform::to_path(manifest_path), manifest_text(ids));
      !written) {
    ledger.error("Failed to write manifest " + manifest_path + ": " + written.reason());
    return;
  }
  ledger.success("manifest.toml rebuilt.");
}

}  // namespace ferrowind
