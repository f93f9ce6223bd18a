// An independent reader of WSJT-X datagrams for the tests (Qt's QDataStream layout, big-endian),
// written from the protocol's published description and sharing no code with the sender.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zuv::test {

// "AD BC 01" to bytes.
inline std::string hex(std::string_view text) {
  std::string out;
  int nibble = -1;
  for (char c : text) {
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (v < 0) continue;
    if (nibble < 0) {
      nibble = v;
    } else {
      out += static_cast<char>(nibble * 16 + v);
      nibble = -1;
    }
  }
  return out;
}

struct WireDateTime {
  int64_t julian_day = 0;
  uint32_t ms_of_day = 0;
  uint8_t spec = 0;
  int64_t unix_ms() const { return (julian_day - 2440588) * 86400000 + int64_t(ms_of_day); }
};

class WireReader {
 public:
  explicit WireReader(std::string_view bytes) : b_(bytes) {}
  uint8_t u8() { return static_cast<uint8_t>(take(1)[0]); }
  bool boolean() {
    uint8_t v = u8();
    if (v > 1) throw std::runtime_error("bool byte " + std::to_string(v));
    return v == 1;
  }
  uint32_t u32() { return uint32_t(be(take(4))); }
  uint64_t u64() { return be(take(8)); }
  int64_t i64() { return int64_t(u64()); }
  // QByteArray: a count of 0xFFFFFFFF is the null array.
  std::optional<std::string> utf8() {
    uint32_t n = u32();
    if (n == 0xFFFFFFFFu) return std::nullopt;
    return std::string(take(n));
  }
  std::string text() {
    auto t = utf8();
    if (!t) throw std::runtime_error("null text");
    return *t;
  }
  WireDateTime datetime() {
    WireDateTime d;
    d.julian_day = i64();
    d.ms_of_day = u32();
    d.spec = u8();
    return d;
  }
  bool at_end() const { return pos_ == b_.size(); }

 private:
  std::string_view take(size_t n) {
    if (b_.size() - pos_ < n) throw std::runtime_error("datagram ends early");
    auto s = b_.substr(pos_, n);
    pos_ += n;
    return s;
  }
  static uint64_t be(std::string_view s) {
    uint64_t v = 0;
    for (char c : s) v = (v << 8) | static_cast<uint8_t>(c);
    return v;
  }
  std::string_view b_;
  size_t pos_ = 0;
};

}  // namespace zuv::test
