#include "platform/signatures.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "tests/support/temp_folder.h"

namespace platform {
namespace {

using testing_support::TempFolder;

std::string from_hex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return bytes;
}

// RFC 7693's example and the hash of nothing.
TEST(SignaturesTest, Blake2b512KnownAnswers) {
  EXPECT_EQ(blake2b_512("abc"),
            from_hex("ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d17d87c5392aab"
                     "792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923"));
  EXPECT_EQ(blake2b_512(""),
            from_hex("786a02f742015903c6c6fd852552d272912f4740e15847618a86e217f71f5419d25e1031afee"
                     "585313896444934eb04b903a685b1448b755d56f701afe9be2ce"));
}

TEST(SignaturesTest, FileHashIsTheHashOfItsContent) {
  TempFolder folder;
  // Larger than one piece of the read, and not a multiple of it.
  std::string content;
  for (int i = 0; content.size() < 200000; ++i) content += std::to_string(i) + ",";
  const auto file = folder.path() / "archive.zip";
  ASSERT_TRUE(write_file(file, content).ok());
  auto hash = blake2b_512_of_file(file);
  ASSERT_TRUE(hash.ok()) << hash.reason();
  EXPECT_EQ(*hash, blake2b_512(content));

  ASSERT_TRUE(write_file(file, "").ok());
  EXPECT_EQ(*blake2b_512_of_file(file), blake2b_512(""));
  EXPECT_FALSE(blake2b_512_of_file(folder.path() / "missing.zip").ok());
  EXPECT_EQ(blake2b_512_of_file(folder.path()).reason(), "Is a directory");
}

// RFC 8032, section 7.1, tests 1 and 2.
TEST(SignaturesTest, Ed25519VerifiesExactlyTheSignedMessage) {
  const std::string key1 =
      from_hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  const std::string signature1 = from_hex(
      "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701c"
      "f9b46bd25bf5f0595bbe24655141438e7a100b");
  const std::string key2 =
      from_hex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
  const std::string message2 = from_hex("72");
  const std::string signature2 = from_hex(
      "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0"
      "f11d8c387b2eaeb4302aeeb00d291612bb0c00");
  EXPECT_TRUE(ed25519_verify(signature1, "", key1));
  EXPECT_TRUE(ed25519_verify(signature2, message2, key2));

  std::string flipped = signature2;
  flipped[10] ^= 1;
  EXPECT_FALSE(ed25519_verify(flipped, message2, key2));
  EXPECT_FALSE(ed25519_verify(signature2, "\x73", key2));
  EXPECT_FALSE(ed25519_verify(signature2, message2, key1));
  EXPECT_FALSE(ed25519_verify(signature1, message2, key1));
  EXPECT_FALSE(ed25519_verify(signature2.substr(0, 63), message2, key2));
  EXPECT_FALSE(ed25519_verify(signature2 + "x", message2, key2));
  EXPECT_FALSE(ed25519_verify(signature2, message2, key2.substr(0, 31)));
  EXPECT_FALSE(ed25519_verify(signature2, message2, ""));
}

TEST(SignaturesTest, Base64WithPaddingAndNothingElse) {
  const struct {
    std::string text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYmFy", "foobar"},
      {"+/+/", "\xfb\xff\xbf"},
      {"AA==", std::string(1, '\0')},
      {"Zg", std::nullopt},      // no padding
      {"Zg=", std::nullopt},     // short padding
      {"Zg===", std::nullopt},   // long padding
      {"Zh==", std::nullopt},    // unused bits set
      {"Zm9v\n", std::nullopt},  // line break
      {" Zm9v", std::nullopt},   // space
      {"Zm9v YmFy", std::nullopt},
      {"Zm9-", std::nullopt},      // URL-safe alphabet
      {"Zm9vY", std::nullopt},     // a lone character
      {"Zg==Zg==", std::nullopt},  // padding inside
  };
  for (const auto& c : cases) EXPECT_EQ(decode_base64(c.text), c.bytes) << c.text;
}

}  // namespace
}  // namespace platform
