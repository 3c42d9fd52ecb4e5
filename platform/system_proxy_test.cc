// The Windows proxy settings read as text: the bypass list, libcurl's no-proxy form and the
// proxy for a scheme.
#include "platform/system_proxy.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(SystemProxyTest, BypassListDecidesWhichHostsGoDirect) {
  const std::string list = "<local>; *.example.org;10.1.*;Files.Test";
  const struct {
    const char* host;
    bool direct;
  } cases[] = {
      {"intranet", true},          // <local>: a name without a dot
      {"api.github.com", false},   // named nowhere
      {"mods.example.org", true},  // *.example.org
      {"example.org", false},      // the pattern asks for something before the dot
      {"10.1.2.3", true},          // a wildcard in an address
      {"10.2.1.3", false},        {"files.test", true},  // letter case does not count
      {"files.test.evil", false},                        // a whole-name entry is not a prefix
  };
  for (const auto& test : cases) {
    EXPECT_EQ(bypasses_proxy(list, test.host), test.direct) << test.host;
  }
  EXPECT_FALSE(bypasses_proxy("", "intranet"));
}

TEST(SystemProxyTest, BypassListAsLibcurlNoProxy) {
  EXPECT_EQ(curl_no_proxy("<local>;*.example.org; files.test ;10.1.*;"), ".example.org,files.test");
  EXPECT_EQ(curl_no_proxy(""), "");
}

TEST(SystemProxyTest, ProxyServerForAScheme) {
  EXPECT_EQ(proxy_for_scheme("127.0.0.1:3128", "https"), "http://127.0.0.1:3128");
  EXPECT_EQ(proxy_for_scheme("http=web:80;https=secure:8443", "https"), "http://secure:8443");
  EXPECT_EQ(proxy_for_scheme("http=web:80;https=secure:8443", "http"), "http://web:80");
  EXPECT_EQ(proxy_for_scheme("http=web:80", "https"), "");
  EXPECT_EQ(proxy_for_scheme("https=http://p:1", "https"), "http://p:1");
  EXPECT_EQ(proxy_for_scheme("", "https"), "");
}

}  // namespace
}  // namespace platform
