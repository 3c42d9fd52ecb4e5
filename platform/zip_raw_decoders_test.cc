#include "platform/zip_raw_decoders.h"

#include <gtest/gtest.h>
#include <lzma.h>
#include <zstd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes sample() {
  Bytes data(200'000);
  std::mt19937 random(14);
  for (std::size_t i = 0; i < data.size(); ++i) {
    data[i] = i < 50'000 ? static_cast<std::uint8_t>(random()) : static_cast<std::uint8_t>(i % 61);
  }
  return data;
}

// An LZMA member's raw data as ZIP writers lay it out: version, properties size, properties,
// then the stream without an end marker.
Bytes lzma_member(const Bytes& data) {
  lzma_options_lzma options;
  EXPECT_FALSE(lzma_lzma_preset(&options, 6));
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  std::uint32_t properties_size = 0;
  EXPECT_EQ(lzma_properties_size(&properties_size, &filters[0]), LZMA_OK);
  Bytes packed{9, 20, static_cast<std::uint8_t>(properties_size), 0};
  packed.resize(4 + properties_size);
  EXPECT_EQ(lzma_properties_encode(&filters[0], packed.data() + 4), LZMA_OK);
  const std::size_t start = packed.size();
  packed.resize(start + data.size() + data.size() / 2 + 4096);
  std::size_t position = start;
  EXPECT_EQ(lzma_raw_buffer_encode(filters, nullptr, data.data(), data.size(), packed.data(),
                                   &position, packed.size()),
            LZMA_OK);
  packed.resize(position);
  return packed;
}

// Two Zstandard frames with checksums, as parallel compressors write them.
Bytes zstandard_member(const Bytes& data) {
  const std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> context(ZSTD_createCCtx(),
                                                                     ZSTD_freeCCtx);
  EXPECT_FALSE(ZSTD_isError(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, 1)));
  Bytes packed;
  const std::size_t half = data.size() / 2;
  for (const auto& [from, size] : {std::pair{std::size_t{0}, half}, {half, data.size() - half}}) {
    Bytes frame(ZSTD_compressBound(size));
    const std::size_t written =
        ZSTD_compress2(context.get(), frame.data(), frame.size(), data.data() + from, size);
    EXPECT_FALSE(ZSTD_isError(written));
    packed.insert(packed.end(), frame.begin(), frame.begin() + written);
  }
  return packed;
}

struct Decoded {
  Bytes data;
  bool ended = false;
  std::string damage;
};

// Feeds `packed` in pieces of `piece` bytes into an output of `out_size` bytes, as the
// extractor does, until the decoder ends, is damaged or gets nowhere.
Decoded decode(std::int32_t method, const Bytes& packed, std::size_t piece, std::size_t out_size,
               std::uint64_t unpacked_size = sample().size()) {
  const auto decoder = raw_decoder(method, unpacked_size);
  Decoded result;
  Bytes out(out_size);
  std::size_t fed = 0;
  std::span<const std::uint8_t> pending;
  for (;;) {
    if (pending.empty() && fed < packed.size()) {
      const std::size_t size = std::min(piece, packed.size() - fed);
      pending = std::span(packed).subspan(fed, size);
      fed += size;
    }
    const bool input_done = fed == packed.size();
    const DecodeStep step = decoder->step(pending, input_done, out);
    pending = pending.subspan(step.consumed);
    result.data.insert(result.data.end(), out.begin(), out.begin() + step.produced);
    result.damage = step.damage;
    result.ended = step.ended;
    if (step.ended || !step.damage.empty()) return result;
    if (step.consumed == 0 && step.produced == 0 && (input_done || !pending.empty())) return result;
  }
}

struct Case {
  std::int32_t method;
  Bytes (*pack)(const Bytes&);
};

class RawDecoders : public testing::TestWithParam<Case> {};

TEST_P(RawDecoders, DecodeWhateverPiecesTheDataArrivesIn) {
  const Bytes data = sample();
  const Bytes packed = GetParam().pack(data);
  for (const auto& [piece, out_size] : {std::pair{std::size_t{1}, std::size_t{7}},
                                        {std::size_t{3}, std::size_t{65536}},
                                        {packed.size(), std::size_t{256 * 1024}}}) {
    SCOPED_TRACE(testing::Message() << "pieces of " << piece << ", output of " << out_size);
    const Decoded decoded = decode(GetParam().method, packed, piece, out_size);
    EXPECT_EQ(decoded.damage, "");
    EXPECT_TRUE(decoded.ended);
    EXPECT_TRUE(decoded.data == data);
  }
}

TEST_P(RawDecoders, DataCutShortGivesLessOrADamageButNeverTheWhole) {
  const Bytes data = sample();
  Bytes packed = GetParam().pack(data);
  packed.resize(packed.size() * 2 / 3);
  const Decoded decoded = decode(GetParam().method, packed, 4096, 65536);
  EXPECT_LT(decoded.data.size(), data.size());
}

TEST_P(RawDecoders, GarbageIsDamage) {
  Bytes packed = GetParam().pack(sample());
  for (std::size_t i = 16; i < packed.size(); i += 97) packed[i] ^= 0xA5;
  const Decoded decoded = decode(GetParam().method, packed, 4096, 65536);
  EXPECT_NE(decoded.damage, "");
}

INSTANTIATE_TEST_SUITE_P(Methods, RawDecoders,
                         testing::Values(Case{LZMA_METHOD, lzma_member},
                                         Case{ZSTANDARD_METHOD, zstandard_member}),
                         [](const testing::TestParamInfo<Case>& param) {
                           return param.param.method == LZMA_METHOD ? "Lzma" : "Zstandard";
                         });

TEST(RawDecoder, OnlyForTheMethodsLibzipLeavesOut) {
  EXPECT_EQ(raw_decoder(8, 0), nullptr);   // deflate
  EXPECT_EQ(raw_decoder(98, 0), nullptr);  // PPMd
  EXPECT_NE(raw_decoder(LZMA_METHOD, 0), nullptr);
  EXPECT_NE(raw_decoder(ZSTANDARD_METHOD, 0), nullptr);
}

TEST(RawDecoder, AnLzmaDictionaryLargerThanTheMemberIsNotSetUp) {
  const Bytes data = sample();
  Bytes packed = lzma_member(data);
  for (std::size_t i = 5; i < 9; ++i) packed[i] = 0xFF;  // asks for a 4 GiB dictionary
  const Decoded decoded = decode(LZMA_METHOD, packed, packed.size(), 65536);
  EXPECT_EQ(decoded.damage, "");
  EXPECT_TRUE(decoded.data == data);
}

// However large a dictionary the properties ask for, a member gets at most its own size, and
// a member that would need more than 64 MiB is refused before anything is set up.
TEST(RawDecoder, AnLzmaDictionaryIsAtMost64MiB) {
  const Bytes header{9, 20, 5, 0, 0x5d, 0xFF, 0xFF, 0xFF, 0xFF};  // asks for 4 GiB
  for (const auto& [declared, damage] :
       {std::pair<std::uint64_t, std::string>{MAX_LZMA_DICTIONARY_BYTES, ""},
        {std::uint64_t{MAX_LZMA_DICTIONARY_BYTES} + 1,
         "LZMA dictionary of 65 MiB, more than the 64 MiB allowed"},
        {std::uint64_t{4} << 30, "LZMA dictionary of 4096 MiB, more than the 64 MiB allowed"}}) {
    SCOPED_TRACE(declared);
    const auto decoder = raw_decoder(LZMA_METHOD, declared);
    Bytes out(64);
    const DecodeStep step = decoder->step(header, false, out);
    EXPECT_EQ(step.damage, damage);
    EXPECT_EQ(step.produced, 0u);
  }
}

TEST(RawDecoder, AnLzmaHeaderCutShortIsDamage) {
  const Decoded decoded = decode(LZMA_METHOD, Bytes{9, 20, 5, 0, 0x5d}, 1, 64);
  EXPECT_EQ(decoded.damage, "LZMA header is cut short");
}

}  // namespace
}  // namespace platform
