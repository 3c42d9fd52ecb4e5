// Hashes and signatures on libsodium, the one file that uses it: SHA-256 with a streaming state
// so that a download is hashed while it arrives, and what minisign signatures are checked with
// (BLAKE2b-512, Ed25519, base64).
#include <sodium.h>

#include <cerrno>
#include <fstream>
#include <system_error>

#include "platform/sha256.h"
#include "platform/signatures.h"

namespace platform {
namespace {

// libsodium's global set-up, once for the process. It only picks the fastest code for this
// processor; the portable code it falls back to gives the same answers, so the outcome is not
// checked.
void initialise_sodium() {
  static const int result = sodium_init();
  (void)result;
}

const unsigned char* bytes_of(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// A running unkeyed BLAKE2b with a 64-byte output.
class Blake2b512 {
 public:
  Blake2b512() {
    initialise_sodium();
    crypto_generichash_init(&state_, nullptr, 0, BLAKE2B_512_BYTES);
  }
  void add(std::string_view bytes) {
    crypto_generichash_update(&state_, bytes_of(bytes), bytes.size());
  }
  std::string finish() {
    std::string digest(BLAKE2B_512_BYTES, '\0');
    crypto_generichash_final(&state_, reinterpret_cast<unsigned char*>(digest.data()),
                             digest.size());
    return digest;
  }

 private:
  crypto_generichash_state state_;
};

static_assert(BLAKE2B_512_BYTES <= crypto_generichash_BYTES_MAX);
static_assert(ED25519_PUBLIC_KEY_BYTES == crypto_sign_PUBLICKEYBYTES);
static_assert(ED25519_SIGNATURE_BYTES == crypto_sign_BYTES);

}  // namespace

struct Sha256::State {
  crypto_hash_sha256_state state;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  initialise_sodium();
  crypto_hash_sha256_init(&state_->state);
}

Sha256::~Sha256() = default;

void Sha256::add(std::string_view bytes) {
  crypto_hash_sha256_update(&state_->state, bytes_of(bytes), bytes.size());
}

std::string Sha256::finish_hex() {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state_->state, digest);
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 hash;
  hash.add(bytes);
  return hash.finish_hex();
}

bool is_sha256_hex(std::string_view text) {
  if (text.size() != crypto_hash_sha256_BYTES * 2) return false;
  for (const char c : text) {
    const bool digit = c >= '0' && c <= '9';
    const bool letter = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit && !letter) return false;
  }
  return true;
}

std::string blake2b_512(std::string_view bytes) {
  Blake2b512 hash;
  hash.add(bytes);
  return hash.finish();
}

Result<std::string> blake2b_512_of_file(const std::filesystem::path& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return Failure{"Is a directory"};
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const int saved = errno;
    return Failure{std::generic_category().message(saved != 0 ? saved : ENOENT)};
  }
  Blake2b512 hash;
  char buffer[64 * 1024];
  while (in) {
    in.read(buffer, sizeof buffer);
    hash.add(std::string_view(buffer, static_cast<std::size_t>(in.gcount())));
  }
  if (in.bad()) return Failure{"read error"};
  return hash.finish();
}

bool ed25519_verify(std::string_view signature, std::string_view message,
                    std::string_view public_key) {
  if (signature.size() != ED25519_SIGNATURE_BYTES ||
      public_key.size() != ED25519_PUBLIC_KEY_BYTES) {
    return false;
  }
  initialise_sodium();
  return crypto_sign_verify_detached(bytes_of(signature), bytes_of(message), message.size(),
                                     bytes_of(public_key)) == 0;
}

std::optional<std::string> decode_base64(std::string_view text) {
  initialise_sodium();
  // Every 4 characters stand for at most 3 bytes.
  std::string bytes(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                        text.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

}  // namespace platform
