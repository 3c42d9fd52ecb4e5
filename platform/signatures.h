// What checking a minisign signature takes from the platform: the BLAKE2b-512 hash that
// minisign signs in place of a file, the Ed25519 signature check and the base64 text that keys
// and signatures are written in. The minisign format itself is the program's business.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform {

inline constexpr std::size_t ED25519_PUBLIC_KEY_BYTES = 32;
inline constexpr std::size_t ED25519_SIGNATURE_BYTES = 64;
inline constexpr std::size_t BLAKE2B_512_BYTES = 64;

// The BLAKE2b-512 hash (unkeyed) of `bytes`, as 64 raw bytes.
std::string blake2b_512(std::string_view bytes);

// The BLAKE2b-512 hash of the file's content, as 64 raw bytes, read piece by piece so that
// memory use does not grow with the file. Fails with the system's reason.
Result<std::string> blake2b_512_of_file(const std::filesystem::path& path);

// Whether `signature` (64 bytes) is a valid Ed25519 signature of `message` by `public_key`
// (32 bytes). False for keys or signatures of the wrong size, as for a wrong signature.
bool ed25519_verify(std::string_view signature, std::string_view message,
                    std::string_view public_key);

// The bytes that `text` encodes in base64 with the standard alphabet and its "=" padding,
// nothing else in it (no line breaks or spaces); absent for any other text, including
// encodings whose unused low bits are not zero (so each value has exactly one text).
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace platform
