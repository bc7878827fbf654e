#pragma once
// Writes small zip archives byte by byte, so tests can make entries no zip tool would
// (foreign name encodings, Unicode path fields, wrong CRCs, odd methods, link entries).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Tests name only the fields they care about.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace ka::test {

inline std::uint32_t zip_crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return crc ^ 0xFFFFFFFFu;
}

struct ZipEntry {
  std::string name;  // raw bytes as stored
  std::string data;  // stored as is (method 0), or the raw payload of another method
  std::uint16_t method = 0;
  std::uint16_t flags = 0;           // bit 0 encrypted, bit 11 UTF-8 name
  std::optional<std::uint32_t> crc;  // defaults to the CRC-32 of data
  std::string extra;
  std::uint32_t unix_mode = 0;        // st_mode bits kept in the external attributes
  std::optional<std::uint32_t> size;  // the declared uncompressed size; defaults to data's
};

// The Unicode path extra field (0x7075) for an entry whose stored name is `stored_name`.
inline std::string unicode_path_field(const std::string& stored_name, const std::string& utf8_name) {
  std::string body = "\x01";
  std::uint32_t crc = zip_crc32(stored_name);
  for (int i = 0; i < 4; ++i) body += static_cast<char>((crc >> (8 * i)) & 0xFF);
  body += utf8_name;
  std::string field = "\x75\x70";
  field += static_cast<char>(body.size() & 0xFF);
  field += static_cast<char>(body.size() >> 8);
  return field + body;
}

inline std::string build_zip(const std::vector<ZipEntry>& entries) {
  auto put16 = [](std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
  };
  auto put32 = [&](std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
  };
  std::string out, central;
  for (const ZipEntry& e : entries) {
    const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    const std::uint32_t crc = e.crc.value_or(zip_crc32(e.data));
    out += "PK\x03\x04";
    put16(out, 20);
    put16(out, e.flags);
    put16(out, e.method);
    put16(out, 0);
    put16(out, 0x21);
    put32(out, crc);
    put32(out, static_cast<std::uint32_t>(e.data.size()));
    put32(out, e.size.value_or(static_cast<std::uint32_t>(e.data.size())));
    put16(out, static_cast<std::uint32_t>(e.name.size()));
    put16(out, static_cast<std::uint32_t>(e.extra.size()));
    out += e.name + e.extra + e.data;

    central += "PK\x01\x02";
    put16(central, (3 << 8) | 20);  // made on Unix
    put16(central, 20);
    put16(central, e.flags);
    put16(central, e.method);
    put16(central, 0);
    put16(central, 0x21);
    put32(central, crc);
    put32(central, static_cast<std::uint32_t>(e.data.size()));
    put32(central, e.size.value_or(static_cast<std::uint32_t>(e.data.size())));
    put16(central, static_cast<std::uint32_t>(e.name.size()));
    put16(central, static_cast<std::uint32_t>(e.extra.size()));
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put32(central, e.unix_mode << 16);
    put32(central, offset);
    central += e.name + e.extra;
  }
  const std::uint32_t central_offset = static_cast<std::uint32_t>(out.size());
  out += central;
  out += "PK\x05\x06";
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, central_offset);
  put16(out, 0);
  return out;
}

}  // namespace ka::test
