#include "platform/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/support/temp_folder.h"

namespace platform {
namespace {

// The test vectors of FIPS 180-2.
TEST(Sha256Test, KnownAnswers) {
  const struct {
    std::string input;
    const char* digest;
  } cases[] = {
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const auto& c : cases) EXPECT_EQ(sha256_hex(c.input), c.digest) << c.input;
}

TEST(Sha256Test, PiecesGiveTheDigestOfTheWhole) {
  // One million "a", fed in pieces of uneven sizes that straddle the 64-byte blocks.
  Sha256 hash;
  std::size_t fed = 0;
  for (std::size_t piece = 1; fed < 1000000; piece = piece * 7 % 1000 + 1) {
    const std::size_t size = std::min(piece, 1000000 - fed);
    hash.add(std::string(size, 'a'));
    fed += size;
  }
  EXPECT_EQ(hash.finish_hex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256Test, RecognisesHexDigests) {
  const std::string valid = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  EXPECT_TRUE(is_sha256_hex(valid));
  EXPECT_TRUE(is_sha256_hex("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
  for (const std::string& invalid :
       {std::string(), valid.substr(1), valid + "0", "g" + valid.substr(1), " " + valid.substr(1),
        valid.substr(0, 63) + "\n"}) {
    EXPECT_FALSE(is_sha256_hex(invalid)) << invalid;
  }
}

TEST(Sha256Test, FilesAreHashedWholeAcrossTheirReadPieces) {
  testing_support::TempFolder temp;
  std::string bytes;
  for (int i = 0; i < 200000; ++i) bytes += static_cast<char>(i * 31 % 251);
  const auto file = temp.write("data.bin", bytes);
  const auto empty = temp.write("empty", "");
  EXPECT_EQ(*file_sha256(file), sha256_hex(bytes));
  EXPECT_EQ(*file_sha256(empty), sha256_hex(""));
  EXPECT_FALSE(file_sha256(temp.path() / "missing").ok());
}

}  // namespace
}  // namespace platform
