// Decoders for ZIP members packed with methods that libzip does not unpack itself: LZMA
// (method 14) and Zstandard (method 93). Each takes the member's raw data piece by piece and
// gives back what it unpacks; the caller reads the data and checks the result's size and CRC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace platform {

inline constexpr std::int32_t LZMA_METHOD = 14;
inline constexpr std::int32_t ZSTANDARD_METHOD = 93;

// What one step of decoding did.
struct DecodeStep {
  std::size_t consumed = 0;  // bytes of raw data taken
  std::size_t produced = 0;  // bytes of unpacked data written
  bool ended = false;        // the data has ended as its format marks an end
  std::string damage;        // why the data cannot be decoded; empty while it can
};

class RawDecoder {
 public:
  virtual ~RawDecoder() = default;
  // Decodes from `in` into `out`; `input_done` says that `in` holds the last of the raw data.
  virtual DecodeStep step(std::span<const std::uint8_t> in, bool input_done,
                          std::span<std::uint8_t> out) = 0;
  // The method's name, for messages.
  virtual const char* method_name() const = 0;
};

// The largest LZMA dictionary a member may need (the most any common writer's presets use). A
// member whose dictionary would be larger, after it is cut to the member's own size, is refused
// as damage naming the size.
inline constexpr std::uint32_t MAX_LZMA_DICTIONARY_BYTES = std::uint32_t{64} << 20;

// A decoder for the ZIP method, or none when the method is not one of these. `unpacked_size` is
// what the member declares it unpacks to: no decoder needs a window larger than that, however
// large a window the data asks for.
std::unique_ptr<RawDecoder> raw_decoder(std::int32_t method, std::uint64_t unpacked_size);

}  // namespace platform
