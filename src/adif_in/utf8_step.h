// One step of a UTF-8 decoder that reports malformed input the way the Unicode Standard's
// "maximal subpart" rule for replacement characters counts it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zuv::adif {

enum class Utf8Kind : uint8_t {
  ok,         // a well-formed character of `len` bytes
  invalid,    // a maximal invalid subpart of `len` bytes (1 to 3)
  truncated,  // the input ends inside a sequence that was well-formed so far (`len` bytes of it)
};

struct Utf8Step {
  Utf8Kind kind;
  uint8_t len;
};

// Decodes at p[0]; avail >= 1 bytes are readable.
inline Utf8Step utf8_step(const uint8_t* p, size_t avail) {
  const uint8_t b0 = p[0];
  if (b0 < 0x80) return {Utf8Kind::ok, 1};
  uint8_t need;
  uint8_t lo = 0x80, hi = 0xBF;  // range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {Utf8Kind::invalid, 1};
  }
  for (uint8_t k = 1; k <= need; ++k) {
    if (k >= avail) return {Utf8Kind::truncated, static_cast<uint8_t>(avail)};
    const uint8_t b = p[k];
    const bool fits = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    if (!fits) return {Utf8Kind::invalid, k};
  }
  return {Utf8Kind::ok, static_cast<uint8_t>(need + 1)};
}

}  // namespace zuv::adif
