#include "manager/spacedock/version_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ferrowind {
namespace {

TEST(VersionOrderTest, ReadsVersionTextsAsPeopleWriteThem) {
  // {older, newer}: each pair compares so both ways round.
  const std::vector<std::pair<std::string, std::string>> ordered{
      {"1.9", "1.10"},
      {"0.9.9", "0.9.10"},
      {"1.2", "1.2.1"},
      {"1.0-beta", "1.0"},
      {"1.0-alpha", "1.0-beta"},
      {"1.0-rc1", "1.0-rc2"},
      {"1.0.beta", "1.0.1"},
      {"v1.2", "1.3"},
      {"2026.8.5.5168", "2026.8.6.1"},
      {"9", "10"},
      {"1.0-beta", "1.0.0.1"},
      {"99999999999999999999", "100000000000000000000"},
  };
  for (const auto& [older, newer] : ordered) {
    EXPECT_LT(compare_version_texts(older, newer), 0) << older << " < " << newer;
    EXPECT_GT(compare_version_texts(newer, older), 0) << newer << " > " << older;
  }
  const std::vector<std::pair<std::string, std::string>> same{
      {"1.2", "1.2.0"}, {"v1.2", "1.2"},          {"V1.2", "1.2"}, {"1.02", "1.2"},
      {"1-2", "1.2"},   {"1.0 Beta", "1.0-beta"}, {"", ""},        {"1.2", "1.2"},
  };
  for (const auto& [one, other] : same) {
    EXPECT_EQ(compare_version_texts(one, other), 0) << one << " = " << other;
    EXPECT_EQ(compare_version_texts(other, one), 0) << other << " = " << one;
  }
  // A "v" is only dropped before a digit: "version" is a word.
  EXPECT_LT(compare_version_texts("version", "1"), 0);
}

SpaceDockMod mod_with_versions(std::vector<std::pair<std::int64_t, std::string>> newest_first,
                               std::int64_t default_id) {
  SpaceDockMod mod;
  mod.id = 1;
  mod.name = "Mod";
  mod.default_version_id = default_id;
  for (auto& [id, friendly] : newest_first) {
    mod.versions.push_back({id, friendly, "", "/mod/1/Mod/download/" + friendly});
  }
  return mod;
}

TEST(VersionOrderTest, SpaceDocksListDecidesWhereItKnowsBothVersions) {
  // The list's order wins over the ids: a version can be moved in it.
  const SpaceDockMod mod = mod_with_versions({{30, "2.0"}, {40, "1.9"}, {10, "1.0"}}, 40);
  EXPECT_TRUE(is_newer_version(mod, 40, 10));
  EXPECT_FALSE(is_newer_version(mod, 40, 30));  // the player went ahead of the default
  EXPECT_FALSE(is_newer_version(mod, 40, 40));
  // A version no longer listed is judged by its id.
  EXPECT_TRUE(is_newer_version(mod, 40, 5));
  EXPECT_FALSE(is_newer_version(mod, 40, 50));

  // A descriptor's version: found among the friendly versions, or read as text.
  EXPECT_TRUE(default_is_newer_than(mod, "1.0"));
  EXPECT_FALSE(default_is_newer_than(mod, "2.0"));
  EXPECT_FALSE(default_is_newer_than(mod, "1.9"));
  EXPECT_TRUE(default_is_newer_than(mod, "1.5"));
  EXPECT_FALSE(default_is_newer_than(mod, "v1.9.0"));
  EXPECT_FALSE(default_is_newer_than(mod, "3.0-dev"));
}

}  // namespace
}  // namespace ferrowind
