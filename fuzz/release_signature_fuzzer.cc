// Fuzzes the reader of release signatures (minisign signature files) and of public keys with
// arbitrary bytes: each must answer with a value of the right shape or a failure with a reason,
// never crash; a signature read from the input is then checked against the tests' key, which
// must refuse it unless it is the one good signature of the seeds, and the version test must
// hold for the trusted comment.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "manager/selfupdate/release_signature.h"
#include "platform/signatures.h"

using fuzzing::require;

namespace {

// tests/fixtures/signing/test.pub, and the archive that the seed good.minisig signs.
constexpr std::string_view TEST_KEY = "RWSArikE1dyh89Ahfh9klyc0oD9KnjAH9NndcrCESZMCpsuSOtIb44+k";
constexpr std::string_view ARCHIVE = "Ferrowind release archive\n";

void check_signature(std::string_view input) {
  const auto signature = ferrowind::parse_minisign_signature(input);
  if (!signature) {
    require(!signature.reason().empty(), "a failure has a reason");
    require(fuzzing::is_utf8(signature.reason()), "a failure's reason is UTF-8 (it is printed)");
    return;
  }
  require(input.size() <= ferrowind::MAX_SIGNATURE_BYTES, "an over-long file is refused");
  require(signature->algorithm == "ED" || signature->algorithm == "Ed", "a known algorithm");
  require(signature->key_id.size() == 8, "an 8-byte key id");
  require(signature->signature.size() == platform::ED25519_SIGNATURE_BYTES, "a 64-byte signature");
  require(signature->global_signature.size() == platform::ED25519_SIGNATURE_BYTES,
          "a 64-byte global signature");
  require(signature->trusted_comment.find('\n') == std::string::npos,
          "the trusted comment is one line");
  require(input.find(signature->trusted_comment) != std::string_view::npos,
          "the trusted comment is the file's own text");
  require(ferrowind::key_id_text(signature->key_id).size() == 16, "a key id shows as 16 digits");

  static const auto key = ferrowind::parse_minisign_public_key(TEST_KEY);
  require(key.ok(), "the tests' key reads");
  static const std::string hash = platform::blake2b_512(ARCHIVE);
  const auto checked = ferrowind::check_release_signature(*key, *signature, hash, "0.1.7");
  if (checked) {
    require(signature->algorithm == "ED" && signature->key_id == key->key_id,
            "only the key's own prehashed signature is accepted");
    require(ferrowind::names_version(signature->trusted_comment, "0.1.7"),
            "an accepted signature names the version");
  } else {
    require(!checked.reason().empty(), "a refusal has a reason");
  }
  // Whatever the comment, the version test only accepts a version that occurs in it.
  for (const std::string_view version : {"0.1.7", "1", "v"}) {
    if (ferrowind::names_version(signature->trusted_comment, version)) {
      require(signature->trusted_comment.find(version) != std::string::npos,
              "a named version occurs in the comment");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check_signature(input);
  const auto key = ferrowind::parse_minisign_public_key(input);
  if (key) {
    require(key->key_id.size() == 8, "an 8-byte key id");
    require(key->key.size() == platform::ED25519_PUBLIC_KEY_BYTES, "a 32-byte key");
  } else {
    require(fuzzing::is_utf8(key.reason()), "a failure's reason is UTF-8");
  }
  return 0;
}
