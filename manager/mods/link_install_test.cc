#include "manager/mods/link_install.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "manager/console/ledger.h"
#include "manager/mods/game_layout.h"
#include "platform/paths.h"
#include "tests/support/ledger_lines.h"
#include "tests/support/temp_folder.h"

namespace ferrowind {
namespace {

using testing_support::error_line;
using testing_support::info_line;

// Links that must never be fetched: they are refused before any request, so nothing here
// touches the network or the local files they name.
TEST(InstallLinkArchiveTest, RefusesLinksThatAreNotHttpOrHttps) {
  testing_support::TempFolder temp;
  const auto secret = temp.write("secret.zip", "not read");
  const std::string cases[] = {
      "",
      "example.com/mod.zip",
      "/etc/passwd",
      "file://" + platform::to_utf8(secret),
      "FILE:" + platform::to_utf8(secret),
      "ftp://127.0.0.1/mod.zip",
      "data:application/zip;base64,UEsFBgAAAAAAAAAAAAAAAAAAAAAAAA==",
      "://no-scheme",
      "1http://x",
  };
  for (const auto& link : cases) {
    std::ostringstream out;
    Ledger ledger(out);
    const auto installed = install_link_archive(ledger, platform::TlsSettings{}, GamePaths{},
                                                temp.path() / "Content", link, {});
    EXPECT_FALSE(installed.has_value()) << link;
    const std::string lines = out.str();
    // The download line, then one error line whose reason (after ": ") is the refusal's.
    const std::string downloading = info_line("Downloading mod from " + link + "...");
    const std::string error_start = error_line("Failed to install mod from " + link + ": |");
    const std::string head = downloading + error_start.substr(0, error_start.find('|'));
    EXPECT_EQ(lines.substr(0, head.size()), head) << lines;
    EXPECT_EQ(lines.find('\n', head.size()), lines.size() - 1) << lines;
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "Content")) << link;
  }
}

}  // namespace
}  // namespace ferrowind
