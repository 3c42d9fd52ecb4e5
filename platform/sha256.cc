// SHA-256 on libsodium, the one file that uses it: a streaming state so that a download is
// hashed while it arrives, and the digest as hex text.
#include "platform/sha256.h"

#include <sodium.h>

#include <cerrno>
#include <fstream>
#include <system_error>

namespace platform {
namespace {

// libsodium's global set-up, once for the process. Its SHA-256 is plain portable code that
// works whatever the set-up found, so the outcome is not checked.
void initialise_sodium() {
  static const int result = sodium_init();
  (void)result;
}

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
  crypto_hash_sha256_update(&state_->state, reinterpret_cast<const unsigned char*>(bytes.data()),
                            bytes.size());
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

Result<std::string> file_sha256(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return Failure{std::generic_category().message(errno != 0 ? errno : ENOENT)};
  Sha256 hash;
  char buffer[64 * 1024];
  while (in) {
    in.read(buffer, sizeof buffer);
    hash.add(std::string_view(buffer, static_cast<std::size_t>(in.gcount())));
  }
  if (in.bad()) return Failure{"read error"};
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

}  // namespace platform
