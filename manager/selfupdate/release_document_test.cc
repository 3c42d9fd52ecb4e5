#include "manager/selfupdate/release_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ferrowind {
namespace {

TEST(ReleaseDocumentTest, TakesTheTagAsPublished) {
  struct Case {
    std::string json;
    std::string tag;
  };
  const Case cases[] = {
      {R"({"tag_name": "v0.1.7"})", "v0.1.7"},
      {R"({"url": "x", "assets": [{"tag_name": "inner"}], "tag_name": "0.1.6a", "draft": false})",
       "0.1.6a"},
      {R"({"tag_name": " vv1 "})", " vv1 "},
      {"\xEF\xBB\xBF{\"tag_name\": \"v2\"}", "v2"},
      {R"({"tag_name": "caf\u00e9 \ud83d\ude80"})", "caf\xC3\xA9 \xF0\x9F\x9A\x80"},
  };
  for (const auto& c : cases) {
    auto tag = read_release_tag(c.json);
    ASSERT_TRUE(tag.ok()) << c.json << ": " << tag.reason();
    EXPECT_EQ(*tag, c.tag) << c.json;
  }
}

TEST(ReleaseDocumentTest, MissingNullOrEmptyTagIsAbsent) {
  for (const char* json :
       {R"({})", R"({"name": "v0.1.7"})", R"({"tag_name": null})", R"({"tag_name": ""})"}) {
    auto tag = read_release_tag(json);
    ASSERT_TRUE(tag.ok()) << json << ": " << tag.reason();
    EXPECT_EQ(*tag, std::nullopt) << json;
  }
}

TEST(ReleaseDocumentTest, FailsForTextThatIsNotAJsonObjectWithAStringTag) {
  struct Case {
    std::string json;
    std::string reason_start;
  };
  const Case cases[] = {
      {"", "release document is not JSON: "},
      {"<html>rate limited</html>", "release document is not JSON: "},
      {R"({"tag_name": "v1")", "release document is not JSON: "},
      {"{\"tag_name\": \"\xFF\"}", "release document is not JSON: "},
      {R"(["tag_name", "v1"])", "release document is not a JSON object"},
      {R"("v0.1.7")", "release document is not a JSON object"},
      {"null", "release document is not a JSON object"},
      {R"({"tag_name": 17})", "tag_name in the release document is not a string"},
      {R"({"tag_name": ["v1"]})", "tag_name in the release document is not a string"},
  };
  for (const auto& c : cases) {
    auto tag = read_release_tag(c.json);
    ASSERT_FALSE(tag.ok()) << c.json;
    EXPECT_TRUE(tag.reason().starts_with(c.reason_start)) << c.json << ": " << tag.reason();
    EXPECT_EQ(tag.reason().find("[json.exception"), std::string::npos) << tag.reason();
  }
}

TEST(ReleaseDocumentTest, SignaturesAreTheAssetsNamedMinisig) {
  struct Case {
    std::string assets;
    std::vector<std::string> urls;
  };
  const Case cases[] = {
      {R"([{"name": "F-0.1.7.zip", "browser_download_url": "https://h/F-0.1.7.zip"},
           {"name": "F-0.1.7.zip.minisig", "browser_download_url": "https://h/F.minisig"}])",
       {"https://h/F.minisig"}},
      {R"([{"name": "a.minisig", "browser_download_url": "https://h/a"},
           {"name": ".minisig", "browser_download_url": "https://h/b"}])",
       {"https://h/a", "https://h/b"}},
      {"[]", {}},
      {"null", {}},
      {R"({"name": "a.minisig", "browser_download_url": "https://h/a"})", {}},
      {R"("a.minisig")", {}},
      // Entries of another shape, or named otherwise, are passed over.
      {R"([17, null, "a.minisig", ["a.minisig"],
           {"name": "a.minisig"},
           {"name": "a.minisig", "browser_download_url": null},
           {"name": "a.minisig", "browser_download_url": 5},
           {"name": ["a.minisig"], "browser_download_url": "https://h/1"},
           {"browser_download_url": "https://h/a.minisig"},
           {"name": "a.minisig.txt", "browser_download_url": "https://h/2"},
           {"name": "a.MINISIG", "browser_download_url": "https://h/3"},
           {"name": "a.minisig", "url": "https://api/assets/1", "browser_download_url": "https://h/4"}])",
       {"https://h/4"}},
  };
  for (const auto& c : cases) {
    const std::string json = R"({"tag_name": "v0.1.7", "assets": )" + c.assets + "}";
    auto release = read_release_document(json);
    ASSERT_TRUE(release.ok()) << json << ": " << release.reason();
    EXPECT_EQ(release->tag, "v0.1.7") << json;
    EXPECT_EQ(release->signature_urls, c.urls) << json;
  }
  auto without = read_release_document(R"({"tag_name": "v0.1.7"})");
  ASSERT_TRUE(without.ok());
  EXPECT_TRUE(without->signature_urls.empty());
  // A document without a tag still lists its signatures; a tag of the wrong type fails it.
  auto untagged = read_release_document(
      R"({"assets": [{"name": "a.minisig", "browser_download_url": "https://h/a"}]})");
  ASSERT_TRUE(untagged.ok());
  EXPECT_EQ(untagged->tag, std::nullopt);
  EXPECT_EQ(untagged->signature_urls, std::vector<std::string>{"https://h/a"});
  EXPECT_FALSE(
      read_release_document(
          R"({"tag_name": 1, "assets": [{"name": "a.minisig", "browser_download_url": "x"}]})")
          .ok());
}

}  // namespace
}  // namespace ferrowind
