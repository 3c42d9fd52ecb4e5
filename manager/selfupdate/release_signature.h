// Release signatures in minisign's format: the public key a build holds, the detached signature
// published beside a release archive, and the check that the archive is the one the key's owner
// signed for the release being installed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace ferrowind {

// The largest signature file read. One that minisign writes is well under 400 bytes; the rest
// leaves room for long comments.
inline constexpr std::size_t MAX_SIGNATURE_BYTES = 4096;

// A minisign public key: "untrusted comment: ..." (optional) and the base64 line of "Ed", the
// 8-byte key id and the 32-byte Ed25519 key.
struct MinisignPublicKey {
  std::string key_id;  // 8 bytes
  std::string key;     // 32 bytes
};

// The key in `text`, its base64 line alone or a whole public key file (LF or CR LF line ends,
// a final line end optional). Fails with what is wrong.
platform::Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);

// A minisign signature file: four lines, the untrusted comment, the signature line (base64 of
// the algorithm, the key id and the Ed25519 signature), the trusted comment and its global
// signature (base64), which covers the signature and the trusted comment together.
struct MinisignSignature {
  std::string algorithm;         // "ED": the file's BLAKE2b-512 hash is signed; "Ed": the file
  std::string key_id;            // 8 bytes
  std::string signature;         // 64 bytes
  std::string trusted_comment;   // the text after "trusted comment: "
  std::string global_signature;  // 64 bytes
};

// The signature in `text`, at most MAX_SIGNATURE_BYTES of exactly four lines (LF or CR LF line
// ends, a final line end optional), with no NUL byte. Fails with what is wrong.
platform::Result<MinisignSignature> parse_minisign_signature(std::string_view text);

// A key id as minisign shows it: the 8 bytes read as a little-endian number, in 16 upper-case
// hex digits ("71337350450072F7").
std::string key_id_text(std::string_view key_id);

// Whether `comment` names `version` (a release's tag without its leading "v"s), bare or after
// one "v", as a whole word: the characters around it are not letters or digits, nor a dot that
// continues a version number ("Ferrowind-0.1.7-windows-x86_64.zip" and "v0.1.7." name 0.1.7;
// "0.1.7a", "10.1.7" and "0.1.7.2" do not).
bool names_version(std::string_view comment, std::string_view version);

// Checks that `signature` is `key`'s prehashed ("ED") signature of the file whose BLAKE2b-512
// hash is `archive_hash`, that its trusted comment is signed too, and that the trusted comment
// names `version`. Fails with the first thing that does not hold, as a reason for the player
// ("signed by another key (...)", "the signature does not match the archive", ...).
platform::Status check_release_signature(const MinisignPublicKey& key,
                                         const MinisignSignature& signature,
                                         std::string_view archive_hash, std::string_view version);

}  // namespace ferrowind
