#include "manager/spacedock/spacedock_client.h"

#include <gtest/gtest.h>

#include "manager/build_settings.h"

namespace ferrowind {
namespace {

TEST(SpaceDockClientTest, AsksAsFerrowindOfItsVersion) {
  EXPECT_EQ(spacedock_user_agent(), "Ferrowind/" + std::string(FERROWIND_VERSION.substr(1)));
  const platform::HttpRequest request = spacedock_request("https://spacedock.info/api/games");
  EXPECT_EQ(request.user_agent, spacedock_user_agent());
  EXPECT_EQ(request.max_body_bytes, MAX_SPACEDOCK_ANSWER_BYTES);
}

TEST(SpaceDockClientTest, TextBecomesURLPartsNeverMore) {
  EXPECT_EQ(query_encoded("Prisma Lab"), "Prisma%20Lab");
  EXPECT_EQ(query_encoded("a&b=c#d?e/f+g%"), "a%26b%3Dc%23d%3Fe%2Ff%2Bg%25");
  EXPECT_EQ(query_encoded("Kätzchen~_.-"), "K%C3%A4tzchen~_.-");

  const platform::TlsSettings tls;
  const SpaceDock asked{tls, "https://spacedock.info"};
  const auto url = [&](const std::string& path) {
    return download_url(asked, SpaceDockVersion{1, "1.0", "", path});
  };
  EXPECT_EQ(url("/mod/4074/Compendium/download/0.9.10"),
            "https://spacedock.info/mod/4074/Compendium/download/0.9.10");
  // What SpaceDock encoded stays; what it did not is encoded, so no text can end the path.
  EXPECT_EQ(url("/mod/1/Purrline%20Prisma/download/1.2"),
            "https://spacedock.info/mod/1/Purrline%20Prisma/download/1.2");
  EXPECT_EQ(url("/mod/1/Prisma Lab/download/1 ä"),
            "https://spacedock.info/mod/1/Prisma%20Lab/download/1%20%C3%A4");
  EXPECT_EQ(url("/mod/1/x?y#z\\w"), "https://spacedock.info/mod/1/x%3Fy%23z%5Cw");
}

TEST(SpaceDockClientTest, NamesAreTheSameInAnyLetterCase) {
  EXPECT_TRUE(same_mod_name("Purrline Prisma", "purrline PRISMA"));
  EXPECT_TRUE(same_mod_name("Ärger", "ärger"));
  EXPECT_FALSE(same_mod_name("Prisma", "Prisma "));
  EXPECT_FALSE(same_mod_name("Prisma", "Prism"));
}

}  // namespace
}  // namespace ferrowind
