#include "platform/zip_raw_decoders.h"

#include <lzma.h>
#include <zstd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace platform {
namespace {

// LZMA in a ZIP member: a header (two version bytes, the size of the properties as two bytes,
// little-endian, then the properties) and an LZMA stream, with or without an end marker. A
// stream without one ends with its data.
class LzmaDecoder final : public RawDecoder {
 public:
  explicit LzmaDecoder(std::uint64_t unpacked_size) : unpacked_size_(unpacked_size) {}
  ~LzmaDecoder() override { lzma_end(&stream_); }

  DecodeStep step(std::span<const std::uint8_t> in, bool input_done,
                  std::span<std::uint8_t> out) override {
    DecodeStep result;
    if (!started_) {
      result.consumed = take_header(in);
      if (!damage_.empty()) {
        result.damage = damage_;
        return result;
      }
      if (!started_) {
        if (input_done && result.consumed == in.size()) result.damage = "LZMA header is cut short";
        return result;
      }
      in = in.subspan(result.consumed);
    }
    stream_.next_in = in.data();
    stream_.avail_in = in.size();
    stream_.next_out = out.data();
    stream_.avail_out = out.size();
    const lzma_ret coded = lzma_code(&stream_, input_done ? LZMA_FINISH : LZMA_RUN);
    result.consumed += in.size() - stream_.avail_in;
    result.produced = out.size() - stream_.avail_out;
    if (coded == LZMA_STREAM_END) {
      result.ended = true;
    } else if (coded == LZMA_BUF_ERROR && input_done) {
      result.ended = true;  // no end marker
    } else if (coded != LZMA_OK) {
      result.damage = "LZMA data is damaged";
    }
    return result;
  }

  const char* method_name() const override { return "LZMA"; }

 private:
  static constexpr std::size_t HEADER_SIZE = 4;

  // Collects the header; starts the decoder once it is whole. Returns the bytes it took.
  std::size_t take_header(std::span<const std::uint8_t> in) {
    std::size_t taken = 0;
    const auto want = [&](std::size_t size) {
      if (header_.size() >= size) return true;
      const std::size_t more = std::min(size - header_.size(), in.size() - taken);
      header_.insert(header_.end(), in.begin() + taken, in.begin() + taken + more);
      taken += more;
      return header_.size() == size;
    };
    if (!want(HEADER_SIZE)) return taken;
    const std::size_t properties_size = header_[2] | (header_[3] << 8);
    if (!want(HEADER_SIZE + properties_size)) return taken;

    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_properties_decode(&filters[0], nullptr, header_.data() + HEADER_SIZE,
                               properties_size) != LZMA_OK) {
      damage_ = "LZMA properties are not valid";
      return taken;
    }
    // The decoder sets its whole dictionary up at once, and the properties may ask for 4 GiB:
    // a match never reaches further back than the data unpacked so far, so the member's own
    // size is always enough. More than MAX_LZMA_DICTIONARY_BYTES is refused even so: each
    // thread that writes members holds one.
    auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
    const std::uint64_t enough = std::max<std::uint64_t>(unpacked_size_, LZMA_DICT_SIZE_MIN);
    if (options->dict_size > enough) options->dict_size = static_cast<std::uint32_t>(enough);
    if (options->dict_size > MAX_LZMA_DICTIONARY_BYTES) {
      damage_ = "LZMA dictionary of " +
                std::to_string((std::uint64_t{options->dict_size} + (1 << 20) - 1) >> 20) +
                " MiB, more than the " + std::to_string(MAX_LZMA_DICTIONARY_BYTES >> 20) +
                " MiB allowed";
      free(filters[0].options);
      return taken;
    }
    const lzma_ret started = lzma_raw_decoder(&stream_, filters);
    free(filters[0].options);
    if (started != LZMA_OK) {
      damage_ = "LZMA decoder cannot start";
      return taken;
    }
    started_ = true;
    return taken;
  }

  std::uint64_t unpacked_size_;
  std::vector<std::uint8_t> header_;
  lzma_stream stream_ = LZMA_STREAM_INIT;
  bool started_ = false;
  std::string damage_;
};

// Zstandard in a ZIP member: one or more Zstandard frames, each with its own end. The window a
// frame may ask for stays within the library's default limit (128 MiB).
class ZstandardDecoder final : public RawDecoder {
 public:
  ZstandardDecoder() : stream_(ZSTD_createDStream()) {}
  ~ZstandardDecoder() override { ZSTD_freeDStream(stream_); }

  DecodeStep step(std::span<const std::uint8_t> in, bool input_done,
                  std::span<std::uint8_t> out) override {
    DecodeStep result;
    if (stream_ == nullptr) {
      result.damage = "Zstandard decoder cannot start";
      return result;
    }
    ZSTD_inBuffer input{in.data(), in.size(), 0};
    ZSTD_outBuffer output{out.data(), out.size(), 0};
    const std::size_t hint = ZSTD_decompressStream(stream_, &output, &input);
    result.consumed = input.pos;
    result.produced = output.pos;
    if (ZSTD_isError(hint)) {
      result.damage = std::string("Zstandard data is damaged (") + ZSTD_getErrorName(hint) + ")";
      return result;
    }
    // 0: a frame has ended and all of it is out; another frame may follow in the same member.
    result.ended = hint == 0 && input_done && input.pos == input.size;
    return result;
  }

  const char* method_name() const override { return "Zstandard"; }

 private:
  ZSTD_DStream* stream_;
};

}  // namespace

std::unique_ptr<RawDecoder> raw_decoder(std::int32_t method, std::uint64_t unpacked_size) {
  switch (method) {
    case LZMA_METHOD:
      return std::make_unique<LzmaDecoder>(unpacked_size);
    case ZSTANDARD_METHOD:
      return std::make_unique<ZstandardDecoder>();
    default:
      return nullptr;
  }
}

}  // namespace platform
