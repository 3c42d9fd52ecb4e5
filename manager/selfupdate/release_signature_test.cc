#include "manager/selfupdate/release_signature.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/signatures.h"

namespace ferrowind {
namespace {

// The tests' key pairs (tests/fixtures/signing) and signatures that minisign 0.11 made of
// ARCHIVE with them.
const std::string TEST_KEY =
    "untrusted comment: minisign public key F3A1DCD50429AE80\n"
    "RWSArikE1dyh89Ahfh9klyc0oD9KnjAH9NndcrCESZMCpsuSOtIb44+k\n";
const std::string OTHER_KEY = "RWSB5GlVntgybnIKpdZSeaWpqPQrT5iy1vjOouQB4WTUFYcHkVW5autD";
const std::string ARCHIVE = "Ferrowind release archive\n";

// minisign -S -t $'timestamp:1767225600\tfile:Ferrowind-0.1.7-windows-x86_64.zip\thashed'
const std::string GOOD =
    "untrusted comment: signature from minisign secret key\n"
    "RUSArikE1dyh82MEV/5Jub6v8utr5huQHKa1rRMwkNe/"
    "YdqRE5+JkMJnXTo1kkGLzW4jfxmM7HzWEuhfO19k6UjlekJF3+kK1gc=\n"
    "trusted comment: timestamp:1767225600\tfile:Ferrowind-0.1.7-windows-x86_64.zip\thashed\n"
    "X17SI2m+WHIEJXCXEVThRrGzVpTmd98gGcK5dxep4P2FJiNzZvWzPuUpSGGx020KnH1DeXg4PMDXZ9nzXOyFBA==\n";
// The same with the legacy form (minisign -S -l), which signs the file itself.
const std::string LEGACY =
    "untrusted comment: signature from minisign secret key\n"
    "RWSArikE1dyh85vd9qpOR4QiXsKSRfctB0OjOEzDvXi8JOlxPWLqP6KCZMNhbOeGRyZq1H/"
    "zcNCAFhfhm57NyfBxejN5oFCo9gM=\n"
    "trusted comment: Ferrowind-0.1.7-windows-x86_64.zip\n"
    "opWrS+RHKiV87KPyssqm76BW/hkmeHkeDR/nMVkOX6Jd2m/qsecKpXoz9RZpYW4FlFCmKInwgnNkay8Zir6ODQ==\n";
// Signed with the other key.
const std::string BY_OTHER_KEY =
    "untrusted comment: signature from minisign secret key\n"
    "RUSB5GlVntgybie84/wYPa/MaY7kdki4+gJumz4496Brll6CfKvSj2twFEqIMTz1hK6p8/"
    "6l4XJfpFlh1HKjNIUG14oLLCQTZQw=\n"
    "trusted comment: Ferrowind-0.1.7-windows-x86_64.zip\n"
    "8F+GzWZnUsU2nVNWKmK/bF40e+qkss6uzmJG8xOzCwxecxnkoUavdsSPBvpUoISQ1mdQa2p6dND/I443ya1LBw==\n";
// The same archive signed as release 0.1.5.
const std::string FOR_0_1_5 =
    "untrusted comment: signature from minisign secret key\n"
    "RUSArikE1dyh82MEV/5Jub6v8utr5huQHKa1rRMwkNe/"
    "YdqRE5+JkMJnXTo1kkGLzW4jfxmM7HzWEuhfO19k6UjlekJF3+kK1gc=\n"
    "trusted comment: Ferrowind-0.1.5-windows-x86_64.zip\n"
    "+GNgoOMLXLyyadAChR3XsYw65PG+00n95DE/w94TDoFXeK3DUy7XuNqma1ta+tbYfEGNSGmLgDKE1V1UzN0+Dw==\n";

// `text` with its line `index` (from 0) replaced.
std::string with_line(const std::string& text, int index, const std::string& line) {
  std::size_t start = 0;
  for (int i = 0; i < index; ++i) start = text.find('\n', start) + 1;
  const std::size_t end = text.find('\n', start);
  return text.substr(0, start) + line + text.substr(end);
}

TEST(ReleaseSignatureTest, ReadsWhatMinisignWrites) {
  auto key = parse_minisign_public_key(TEST_KEY);
  ASSERT_TRUE(key.ok()) << key.reason();
  EXPECT_EQ(key_id_text(key->key_id), "F3A1DCD50429AE80");
  EXPECT_EQ(key->key.size(), platform::ED25519_PUBLIC_KEY_BYTES);

  std::string crlf;
  for (const char c : GOOD) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // As written, with CR LF line ends, and without the final line end.
  for (const std::string& text : {GOOD, crlf, GOOD.substr(0, GOOD.size() - 1)}) {
    auto signature = parse_minisign_signature(text);
    ASSERT_TRUE(signature.ok()) << signature.reason();
    EXPECT_EQ(signature->algorithm, "ED");
    EXPECT_EQ(signature->key_id, key->key_id);
    EXPECT_EQ(signature->signature.size(), platform::ED25519_SIGNATURE_BYTES);
    EXPECT_EQ(signature->trusted_comment,
              "timestamp:1767225600\tfile:Ferrowind-0.1.7-windows-x86_64.zip\thashed");
    EXPECT_EQ(signature->global_signature.size(), platform::ED25519_SIGNATURE_BYTES);
  }
  auto legacy = parse_minisign_signature(LEGACY);
  ASSERT_TRUE(legacy.ok()) << legacy.reason();
  EXPECT_EQ(legacy->algorithm, "Ed");
}

TEST(ReleaseSignatureTest, RefusesMalformedSignatureFiles) {
  // Base64 of 74 bytes: algorithm "XX", key id and signature of zeros.
  const std::string unknown_algorithm =
      "WFgAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
      "AAAAAAA=";
  const std::string signature_line =
      "RUSArikE1dyh82MEV/5Jub6v8utr5huQHKa1rRMwkNe/"
      "YdqRE5+JkMJnXTo1kkGLzW4jfxmM7HzWEuhfO19k6UjlekJF3+kK1gc=";
  const struct {
    std::string text;
    std::string reason;
  } cases[] = {
      {"", "the signature file has 0 lines, not 4"},
      {"<html>Not Found</html>", "the signature file has 1 line, not 4"},
      {GOOD + std::string(MAX_SIGNATURE_BYTES - GOOD.size() + 1, '\n'),
       "the signature file is 4097 bytes, more than the 4096 allowed"},
      {with_line(GOOD, 2, std::string("trusted comment: a\0b", 20)),
       "the signature file holds a NUL byte"},
      {GOOD.substr(0, GOOD.rfind('\n', GOOD.size() - 2) + 1),
       "the signature file has 3 lines, not 4"},
      {GOOD + "\n", "the signature file has 5 lines, not 4"},
      {GOOD + "more\n", "the signature file has 5 lines, not 4"},
      {"\n" + GOOD, "the signature file has 5 lines, not 4"},
      {with_line(GOOD, 0, "Untrusted comment: x"),
       "the first line does not start with \"untrusted comment: \""},
      {with_line(GOOD, 0, "untrusted comment:x"),
       "the first line does not start with \"untrusted comment: \""},
      {with_line(GOOD, 1, signature_line.substr(0, 96) + "===="),
       "the signature line is not base64 of 74 bytes"},
      {with_line(GOOD, 1, signature_line.substr(0, 96)),
       "the signature line is not base64 of 74 bytes"},
      {with_line(GOOD, 1, signature_line + "AAAA"), "the signature line is not base64 of 74 bytes"},
      {with_line(GOOD, 1, " " + signature_line), "the signature line is not base64 of 74 bytes"},
      // The last character's unused bits are not zero: another text for the same bytes.
      {with_line(GOOD, 1, signature_line.substr(0, 98) + "h="),
       "the signature line is not base64 of 74 bytes"},
      {with_line(GOOD, 1, unknown_algorithm), "the signature's algorithm is neither ED nor Ed"},
      {with_line(GOOD, 2, "trusted comment:"),
       "the third line does not start with \"trusted comment: \""},
      {with_line(GOOD, 2, "untrusted comment: x"),
       "the third line does not start with \"trusted comment: \""},
      {with_line(GOOD, 3, ""), "the trusted comment's signature is not base64 of 64 bytes"},
      {with_line(GOOD, 3, signature_line),
       "the trusted comment's signature is not base64 of 64 bytes"},
      {with_line(GOOD, 3,
                 "X17SI2m+"
                 "WHIEJXCXEVThRrGzVpTmd98gGcK5dxep4P2FJiNzZvWzPuUpSGGx020KnH1DeXg4PMDXZ9nzXOyFBA"),
       "the trusted comment's signature is not base64 of 64 bytes"},
  };
  for (const auto& c : cases) {
    auto signature = parse_minisign_signature(c.text);
    ASSERT_FALSE(signature.ok()) << c.text;
    EXPECT_EQ(signature.reason(), c.reason) << c.text;
  }
  // At the limit exactly: the file is read, and fails only for its line count.
  auto at_limit =
      parse_minisign_signature(GOOD + std::string(MAX_SIGNATURE_BYTES - GOOD.size(), '\n'));
  ASSERT_FALSE(at_limit.ok());
  EXPECT_EQ(at_limit.reason(), "the signature file has " +
                                   std::to_string(4 + MAX_SIGNATURE_BYTES - GOOD.size()) +
                                   " lines, not 4");
}

TEST(ReleaseSignatureTest, ReadsPublicKeysStrictly) {
  const std::string line = "RWSArikE1dyh89Ahfh9klyc0oD9KnjAH9NndcrCESZMCpsuSOtIb44+k";
  for (const std::string& text :
       {line, line + "\n", line + "\r\n", "untrusted comment: x\r\n" + line + "\r\n"}) {
    auto key = parse_minisign_public_key(text);
    ASSERT_TRUE(key.ok()) << text << ": " << key.reason();
    EXPECT_EQ(key_id_text(key->key_id), "F3A1DCD50429AE80");
  }
  const struct {
    std::string text;
    std::string reason;
  } cases[] = {
      {"", "a minisign public key is one base64 line, after an optional untrusted comment line"},
      {"untrusted comment: x\n" + line + "\n\n",
       "a minisign public key is one base64 line, after an optional untrusted comment line"},
      {"comment: x\n" + line,
       "the public key's first line does not start with \"untrusted comment: \""},
      {line.substr(0, 52), "the public key is not base64 of 42 bytes"},
      {line + "AAAA", "the public key is not base64 of 42 bytes"},
      {" " + line, "the public key is not base64 of 42 bytes"},
      // "ED" in place of "Ed": a signature's algorithm, not a key's.
      {"RUSArikE1dyh89Ahfh9klyc0oD9KnjAH9NndcrCESZMCpsuSOtIb44+k",
       "the public key is not an Ed25519 key"},
  };
  for (const auto& c : cases) {
    auto key = parse_minisign_public_key(c.text);
    ASSERT_FALSE(key.ok()) << c.text;
    EXPECT_EQ(key.reason(), c.reason) << c.text;
  }
}

TEST(ReleaseSignatureTest, KeyIdsReadAsMinisignShowsThem) {
  EXPECT_EQ(key_id_text(std::string("\xF7\x72\x00\x45\x50\x73\x33\x71", 8)), "71337350450072F7");
  EXPECT_EQ(key_id_text(std::string(8, '\0')), "0000000000000000");
}

TEST(ReleaseSignatureTest, ChecksTheArchiveTheKeyAndTheTrustedComment) {
  const auto key = parse_minisign_public_key(TEST_KEY);
  ASSERT_TRUE(key.ok());
  const std::string hash = platform::blake2b_512(ARCHIVE);
  auto changed_comment = with_line(GOOD, 2, "trusted comment: Ferrowind-0.1.7-windows-x86_64.zip");
  const struct {
    std::string signature;
    std::string archive_hash;
    std::string version;
    std::string reason;  // empty: accepted
  } cases[] = {
      {GOOD, hash, "0.1.7", ""},
      {FOR_0_1_5, hash, "0.1.5", ""},
      {GOOD, platform::blake2b_512(ARCHIVE + "x"), "0.1.7",
       "the signature does not match the archive"},
      {GOOD, ARCHIVE, "0.1.7", "the signature does not match the archive"},
      {BY_OTHER_KEY, hash, "0.1.7",
       "signed by another key (key id 6E32D89E5569E481, not "
       "F3A1DCD50429AE80)"},
      {changed_comment, hash, "0.1.7", "the trusted comment's signature does not match"},
      {FOR_0_1_5, hash, "0.1.7",
       "the signature is for another version: its trusted comment "
       "\"Ferrowind-0.1.5-windows-x86_64.zip\" does not name 0.1.7"},
      {GOOD, hash, "0.1.7a",
       "the signature is for another version: its trusted comment \"timestamp:1767225600\t"
       "file:Ferrowind-0.1.7-windows-x86_64.zip\thashed\" does not name 0.1.7a"},
      {LEGACY, hash, "0.1.7",
       "the signature is in minisign's legacy form (Ed), which is not accepted; only prehashed "
       "signatures (ED) are"},
  };
  for (const auto& c : cases) {
    const auto signature = parse_minisign_signature(c.signature);
    ASSERT_TRUE(signature.ok()) << signature.reason();
    const auto checked = check_release_signature(*key, *signature, c.archive_hash, c.version);
    if (c.reason.empty()) {
      EXPECT_TRUE(checked.ok()) << c.signature << checked.reason();
    } else {
      ASSERT_FALSE(checked.ok()) << c.signature;
      EXPECT_EQ(checked.reason(), c.reason);
    }
  }
  // The other key's own signature is good by the other key, and by no other.
  const auto other = parse_minisign_public_key(OTHER_KEY);
  ASSERT_TRUE(other.ok());
  EXPECT_TRUE(
      check_release_signature(*other, *parse_minisign_signature(BY_OTHER_KEY), hash, "0.1.7").ok());
  auto forged = *parse_minisign_signature(BY_OTHER_KEY);
  forged.key_id = key->key_id;
  EXPECT_EQ(check_release_signature(*key, forged, hash, "0.1.7").reason(),
            "the signature does not match the archive");
}

TEST(ReleaseSignatureTest, TheVersionMustStandAsAWholeWord) {
  const struct {
    std::string comment;
    std::string version;
    bool named;
  } cases[] = {
      {"timestamp:1767225600\tfile:Ferrowind-0.1.7-windows-x86_64.zip\thashed", "0.1.7", true},
      {"Ferrowind v0.1.7", "0.1.7", true},
      {"v0.1.7", "0.1.7", true},
      {"release 0.1.7.", "0.1.7", true},
      {"Ferrowind_0.1.7.zip", "0.1.7", true},
      {"0.1.6a and v0.1.6", "0.1.6", true},
      {"Ferrowind-0.1.6a-windows-x86_64.zip", "0.1.6a", true},
      {"Ferrowind-0.1.6a-windows-x86_64.zip", "0.1.6", false},
      {"Ferrowind-0.1.7-windows-x86_64.zip", "0.1", false},
      {"Ferrowind-0.1.7.2-windows-x86_64.zip", "0.1.7", false},
      {"Ferrowind-10.1.7-windows-x86_64.zip", "0.1.7", false},
      {"Ferrowind-3.0.1.7-windows-x86_64.zip", "0.1.7", false},
      {"vv0.1.7", "0.1.7", false},
      {"dev0.1.7", "0.1.7", false},
      {"V0.1.7", "0.1.7", false},
      {"Ferrowind 0.1.70", "0.1.7", false},
      {"Ferrowind 0.1.70 then 0.1.7", "0.1.7", true},
      {"", "0.1.7", false},
      {"anything", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(names_version(c.comment, c.version), c.named) << c.comment << " / " << c.version;
  }
}

}  // namespace
}  // namespace ferrowind
