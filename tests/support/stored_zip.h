// ZIP archives of stored (uncompressed) members written byte by byte, so that every name, mode
// and checksum can be exactly what a hostile or broken archive would hold. Header-only: the
// unit tests and the ZIP fuzzer both use it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

struct ZipMember {
  std::string name;
  std::string data;
  std::uint32_t unix_mode = 0100644;  // regular file, rw-r--r--
  bool wrong_checksum = false;
};

inline std::uint32_t zip_crc32(std::string_view data) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (const unsigned char byte : data) c = table[(c ^ byte) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// The members in that order, made by a Unix system so that the external attributes carry the
// members' modes; names are flagged as UTF-8.
inline std::string stored_zip(const std::vector<ZipMember>& members) {
  auto put16 = [](std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
  };
  auto put32 = [&](std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
  };
  std::string archive;
  std::string directory;
  for (const ZipMember& member : members) {
    const std::uint32_t crc = zip_crc32(member.data) ^ (member.wrong_checksum ? 1u : 0u);
    const auto size = static_cast<std::uint32_t>(member.data.size());
    const auto name_size = static_cast<std::uint32_t>(member.name.size());
    const auto offset = static_cast<std::uint32_t>(archive.size());
    // Local header: version needed, UTF-8 flag, stored, time, date 1980-01-01.
    put32(archive, 0x04034b50);
    for (std::uint32_t field : {20u, 0x0800u, 0u, 0u, 0x21u}) put16(archive, field);
    for (std::uint32_t field : {crc, size, size}) put32(archive, field);
    put16(archive, name_size);
    put16(archive, 0);  // extra
    archive += member.name;
    archive += member.data;

    // Central directory entry: made by Unix, then the same fields, the mode in the external
    // attributes and where the local header is.
    put32(directory, 0x02014b50);
    for (std::uint32_t field : {(3u << 8) | 20u, 20u, 0x0800u, 0u, 0u, 0x21u}) {
      put16(directory, field);
    }
    for (std::uint32_t field : {crc, size, size}) put32(directory, field);
    // Name, extra, comment, disk, internal attributes.
    for (std::uint32_t field : {name_size, 0u, 0u, 0u, 0u}) put16(directory, field);
    put32(directory, member.unix_mode << 16);
    put32(directory, offset);
    directory += member.name;
  }
  const auto directory_offset = static_cast<std::uint32_t>(archive.size());
  const auto count = static_cast<std::uint32_t>(members.size());
  archive += directory;
  put32(archive, 0x06054b50);
  for (std::uint32_t field : {0u, 0u, count, count}) put16(archive, field);
  put32(archive, static_cast<std::uint32_t>(directory.size()));
  put32(archive, directory_offset);
  put16(archive, 0);  // comment
  return archive;
}

}  // namespace testing_support
