// The companion descriptor check: reads every mod folder's ferrowind.toml through the
// descriptor cleaning, and either shows its metadata or reports the dependencies that are not
// installed, handing over to the dependency installer after each folder's report. A failure in
// one folder is reported and the next folder is read.
#include "manager/mods/companion_check.h"
#include "manager/mods/content_folder.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <vector>

#include "manager/mods/companion.h"
#include "manager/mods/dependency_install.h"
#include "manager/mods/mod_descriptor.h"
#include "manager/mods/value_format.h"
#include "manager/shell/ledger.h"
#include "manager/shell/program.h"
#include "platform/paths.h"
#include "platform/toml.h"

namespace ferrowind {
namespace {

// Adds `name` unless the list holds it already (exactly; letter case counts).
void record(std::vector<std::string>& names, const std::string& name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

// One folder's companion descriptor. `reported` is set once a missing-dependency report is
// made, before the installer runs, so that it stands even when the installer fails.
void check_descriptor(Ledger& ledger, const platform::TlsSettings& ssl_context,
                      const std::string& manifest, const std::string& game_path, CheckMode mode,
                      const InstalledModIndex& index, const std::filesystem::path& folder,
                      const std::filesystem::path& descriptor, bool& reported) {
  const std::string descriptor_text = platform::to_utf8(descriptor);
  const std::optional<std::string> text = strip_bom_and_get_text(descriptor, ledger);
  if (!text) {
    ledger.error("Failed to read/strip BOM from " + descriptor_text + ". Skipping.");
    return;
  }
  const auto parsed = platform::parse_toml(*text);
  if (!parsed) {
    ledger.error("TOML syntax error in " + descriptor_text + ": " + parsed.reason());
    return;
  }

  std::vector<std::string> missing_required;
  std::vector<std::string> missing_optional;
  const platform::Status read = read_dependencies(*parsed, [&](const DependencyEntry& entry) {
    if (mode == CheckMode::dependencies && !is_installed(index, entry.name)) {
      ledger.info("Missing dependency detected: " + entry.name + " (" +
                  std::string(dependency_key(entry.kind)) + ")");
      record(entry.kind == DependencyKind::required ? missing_required : missing_optional,
             entry.name);
    }
    return true;
  });
  if (!read) {
    ledger.error("Error processing file " + descriptor_text + ": " + read.reason());
    return;
  }

  const std::string folder_name = platform::to_utf8(folder.filename());
  if (mode == CheckMode::dependencies) {
    if (missing_required.empty() && missing_optional.empty()) return;
    ledger.heading("Missing dependencies for " + folder_name);
    ledger.block({{"Required", bracket_form(missing_required)},
                  {"Optional", bracket_form(missing_optional)}});
    reported = true;
    install_dependencies(ledger, ssl_context, game_path, manifest);
    return;
  }

  Ledger::Entries shown;
  if (const platform::TomlValue* metadata = platform::find(*parsed, "metadata")) {
    if (const auto* table = metadata->get_if<platform::TomlTable>()) {
      shown = metadata_entries(*table);
    } else {
      ledger.error("TOML key 'metadata' in " + descriptor_text +
                   " is expected to be a table ({...}), but found type " +
                   std::string(type_name(*metadata)) + ". Skipping metadata display for this mod.");
    }
  }
  ledger.heading("Metadata for " + folder_name);
  ledger.block(shown);
}

}  // namespace

void check_for_metadata(Ledger& ledger, const platform::TlsSettings& ssl_context,
                        const std::string& manifest, const std::string& game_path, CheckMode mode) {
  const auto content = existing_content_folder(ledger, game_path);
  if (!content) return;
  const std::vector<std::filesystem::path> mod_folders = list_mod_folders(*content);
  const InstalledModIndex index = build_installed_mod_index(mod_folders, ledger);

  bool reported = false;
  for (const auto& folder : mod_folders) {
    const std::filesystem::path descriptor = folder / platform::to_path(FERROWIND_FILE);
    std::error_code ec;
    if (!std::filesystem::exists(descriptor, ec)) continue;
    try {
      check_descriptor(ledger, ssl_context, manifest, game_path, mode, index, folder, descriptor,
                       reported);
    } catch (const std::exception& failure) {
      // The installer runs inside the report, so a failure escaping it lands here too; the
      // player's end of input (InputClosed) is no std::exception and passes on.
      ledger.error("Error processing file " + platform::to_utf8(descriptor) + ": " +
                   failure.what());
    }
  }
  if (mode == CheckMode::dependencies && !reported) {
    ledger.success("No missing dependencies found.");
  }
}

}  // namespace ferrowind
