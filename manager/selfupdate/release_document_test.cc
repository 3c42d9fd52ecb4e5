#include "manager/selfupdate/release_document.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace ferrowind
