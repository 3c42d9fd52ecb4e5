// Reads minisign's public keys and signature files, strictly, and checks a release archive's
// signature with them. The hashing and the Ed25519 check are the platform's (libsodium); what is
// signed, and what a signature must say, is decided here.
#include "manager/selfupdate/release_signature.h"

#include <cstddef>
#include <iterator>
#include <optional>
#include <vector>

#include "platform/signatures.h"

namespace ferrowind {
namespace {

constexpr std::string_view UNTRUSTED_PREFIX = "untrusted comment: ";
constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";
constexpr std::string_view KEY_ALGORITHM = "Ed";
constexpr std::string_view PREHASHED = "ED";
constexpr std::string_view LEGACY = "Ed";
constexpr std::size_t ALGORITHM_BYTES = 2;
constexpr std::size_t KEY_ID_BYTES = 8;

// The lines of `text`, split at each LF with a CR before it dropped; a final LF ends the last
// line instead of starting an empty one.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

// The bytes of a base64 line when they are exactly `size` many.
std::optional<std::string> decode_exactly(std::string_view line, std::size_t size) {
  auto bytes = platform::decode_base64(line);
  if (!bytes || bytes->size() != size) return std::nullopt;
  return bytes;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_alphanumeric(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether the character at `at` (which may lie outside the text) makes a version standing next
// to it part of a longer word: a letter or a digit, or a dot followed by a digit one `step`
// further away from the version (-1: before it, 1: after it).
bool extends_version(std::string_view text, std::ptrdiff_t at, std::ptrdiff_t step) {
  const auto char_at = [&](std::ptrdiff_t index) {
    return index >= 0 && index < std::ssize(text) ? text[static_cast<std::size_t>(index)] : '\0';
  };
  const char c = char_at(at);
  return is_alphanumeric(c) || (c == '.' && is_digit(char_at(at + step)));
}

}  // namespace

platform::Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
  const auto lines = lines_of(text);
  if (lines.empty() || lines.size() > 2) {
    return platform::Failure{
        "a minisign public key is one base64 line, after an optional "
        "untrusted comment line"};
  }
  if (lines.size() == 2 && !lines[0].starts_with(UNTRUSTED_PREFIX)) {
    return platform::Failure{
        "the public key's first line does not start with \"untrusted "
        "comment: \""};
  }
  const auto bytes = decode_exactly(
      lines.back(), ALGORITHM_BYTES + KEY_ID_BYTES + platform::ED25519_PUBLIC_KEY_BYTES);
  if (!bytes) return platform::Failure{"the public key is not base64 of 42 bytes"};
  if (!bytes->starts_with(KEY_ALGORITHM)) {
    return platform::Failure{"the public key is not an Ed25519 key"};
  }
  return MinisignPublicKey{bytes->substr(ALGORITHM_BYTES, KEY_ID_BYTES),
                           bytes->substr(ALGORITHM_BYTES + KEY_ID_BYTES)};
}

platform::Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
  if (text.size() > MAX_SIGNATURE_BYTES) {
    return platform::Failure{"the signature file is " + std::to_string(text.size()) +
                             " bytes, more than the " + std::to_string(MAX_SIGNATURE_BYTES) +
                             " allowed"};
  }
  if (text.find('\0') != std::string_view::npos) {
    return platform::Failure{"the signature file holds a NUL byte"};
  }
  const auto lines = lines_of(text);
  if (lines.size() != 4) {
    return platform::Failure{"the signature file has " + std::to_string(lines.size()) +
                             (lines.size() == 1 ? " line" : " lines") + ", not 4"};
  }
  if (!lines[0].starts_with(UNTRUSTED_PREFIX)) {
    return platform::Failure{"the first line does not start with \"untrusted comment: \""};
  }
  const auto signature_line =
      decode_exactly(lines[1], ALGORITHM_BYTES + KEY_ID_BYTES + platform::ED25519_SIGNATURE_BYTES);
  if (!signature_line) return platform::Failure{"the signature line is not base64 of 74 bytes"};
  const std::string algorithm = signature_line->substr(0, ALGORITHM_BYTES);
  if (algorithm != PREHASHED && algorithm != LEGACY) {
    return platform::Failure{"the signature's algorithm is neither ED nor Ed"};
  }
  if (!lines[2].starts_with(TRUSTED_PREFIX)) {
    return platform::Failure{"the third line does not start with \"trusted comment: \""};
  }
  auto global_signature = decode_exactly(lines[3], platform::ED25519_SIGNATURE_BYTES);
  if (!global_signature) {
    return platform::Failure{"the trusted comment's signature is not base64 of 64 bytes"};
  }
  return MinisignSignature{algorithm, signature_line->substr(ALGORITHM_BYTES, KEY_ID_BYTES),
                           signature_line->substr(ALGORITHM_BYTES + KEY_ID_BYTES),
                           std::string(lines[2].substr(TRUSTED_PREFIX.size())),
                           std::move(*global_signature)};
}

std::string key_id_text(std::string_view key_id) {
  constexpr char HEX[] = "0123456789ABCDEF";
  std::string text;
  for (auto byte = key_id.rbegin(); byte != key_id.rend(); ++byte) {
    const auto value = static_cast<unsigned char>(*byte);
    text += HEX[value >> 4];
    text += HEX[value & 0xF];
  }
  return text;
}

bool names_version(std::string_view comment, std::string_view version) {
  if (version.empty()) return false;
  for (std::size_t found = comment.find(version); found != std::string_view::npos;
       found = comment.find(version, found + 1)) {
    const auto start =
        static_cast<std::ptrdiff_t>(found > 0 && comment[found - 1] == 'v' ? found - 1 : found);
    const auto end = static_cast<std::ptrdiff_t>(found + version.size());
    if (!extends_version(comment, start - 1, -1) && !extends_version(comment, end, 1)) return true;
  }
  return false;
}

platform::Status check_release_signature(const MinisignPublicKey& key,
                                         const MinisignSignature& signature,
                                         std::string_view archive_hash, std::string_view version) {
  // minisign's legacy form signs the whole file as one message, which would have to be held in
  // memory at once; every signature minisign 0.10 and later makes is prehashed.
  if (signature.algorithm != PREHASHED) {
    return platform::Failure{
        "the signature is in minisign's legacy form (Ed), which is not "
        "accepted; only prehashed signatures (ED) are"};
  }
  if (signature.key_id != key.key_id) {
    return platform::Failure{"signed by another key (key id " + key_id_text(signature.key_id) +
                             ", not " + key_id_text(key.key_id) + ")"};
  }
  if (!platform::ed25519_verify(signature.signature, archive_hash, key.key)) {
    return platform::Failure{"the signature does not match the archive"};
  }
  if (!platform::ed25519_verify(signature.global_signature,
                                signature.signature + signature.trusted_comment, key.key)) {
    return platform::Failure{"the trusted comment's signature does not match"};
  }
  if (!names_version(signature.trusted_comment, version)) {
    return platform::Failure{"the signature is for another version: its trusted comment \"" +
                             signature.trusted_comment + "\" does not name " +
                             std::string(version)};
  }
  return platform::success();
}

}  // namespace ferrowind
