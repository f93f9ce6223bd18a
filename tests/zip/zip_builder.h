// Items are written as designated initializers naming only the fields a case sets.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

// Writes small ZIP archives for tests, with every field of the directory under the test's control
// so that damaged and doctored archives can be made on purpose.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "../common/zlib_deflate.h"

namespace zuv::test {

struct ZipItem {
  std::string name;
  std::string data;      // the uncompressed content
  uint16_t method = 8;   // 0 stored, 8 deflated, anything else as given
  std::optional<uint32_t> crc;                // default: the real CRC-32
  std::optional<uint32_t> uncompressed_size;  // default: the real size
  std::optional<uint32_t> compressed_size;    // default: the real size
  std::optional<std::string> payload;         // the bytes stored (default: data, deflated for 8)
};

class ZipBuilder {
 public:
  ZipBuilder& add(ZipItem item) {
    items_.push_back(std::move(item));
    return *this;
  }
  std::string comment;
  std::optional<uint16_t> count;  // the end record's entry count (default: the real one)

  std::string build() const {
    std::string out, central;
    for (const ZipItem& it : items_) {
      const std::string payload = it.payload ? *it.payload : it.method == 8 ? raw_deflate(it.data) : it.data;
      const uint32_t crc = it.crc ? *it.crc
                                  : static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(it.data.data()),
                                                                static_cast<uInt>(it.data.size())));
      const uint32_t usize = it.uncompressed_size.value_or(static_cast<uint32_t>(it.data.size()));
      const uint32_t csize = it.compressed_size.value_or(static_cast<uint32_t>(payload.size()));
      const auto offset = static_cast<uint32_t>(out.size());
      u32(out, 0x04034B50); u16(out, 20); u16(out, 0); u16(out, it.method); u16(out, 0); u16(out, 0);
      u32(out, crc); u32(out, static_cast<uint32_t>(payload.size())); u32(out, usize);
      u16(out, static_cast<uint16_t>(it.name.size())); u16(out, 0);
      out += it.name;
      out += payload;
      u32(central, 0x02014B50); u16(central, 20); u16(central, 20); u16(central, 0); u16(central, it.method);
      u16(central, 0); u16(central, 0); u32(central, crc); u32(central, csize); u32(central, usize);
      u16(central, static_cast<uint16_t>(it.name.size())); u16(central, 0); u16(central, 0); u16(central, 0);
      u16(central, 0); u32(central, 0); u32(central, offset);
      central += it.name;
    }
    const auto cd_offset = static_cast<uint32_t>(out.size());
    out += central;
    const uint16_t n = count.value_or(static_cast<uint16_t>(items_.size()));
    u32(out, 0x06054B50); u16(out, 0); u16(out, 0); u16(out, n); u16(out, n);
    u32(out, static_cast<uint32_t>(central.size())); u32(out, cd_offset);
    u16(out, static_cast<uint16_t>(comment.size()));
    out += comment;
    return out;
  }

 private:
  static void u16(std::string& s, uint16_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
  }
  static void u32(std::string& s, uint32_t v) {
    u16(s, static_cast<uint16_t>(v & 0xFFFF));
    u16(s, static_cast<uint16_t>(v >> 16));
  }
  std::vector<ZipItem> items_;
};

}  // namespace zuv::test
