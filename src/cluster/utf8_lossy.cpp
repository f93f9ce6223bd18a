/*
 * Sorts bytes into whole, broken and interrupted UTF-8 sequences, one position at a time, and
 * builds two answers on that: a repaired copy of a text, and the count of trailing bytes still
 * waiting for their rest. Nothing is kept between calls.
 */
#include "cluster/utf8_lossy.h"

#include <cstdint>

namespace zuv {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct Sequence {
  std::size_t length;  // bytes taken: the whole character, or the maximal subpart of a broken one
  bool valid;
  bool cut_short;      // a valid start that the end of the bytes interrupts
};

Sequence sequence_at(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<uint8_t>(s[i]);
  if (b0 < 0x80) return {1, true, false};
  std::size_t len;
  uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  // The narrowed second bytes bar overlong forms (E0, F0), surrogates (ED) and values past
  // U+10FFFF (F4); C0, C1 and F5 upward start nothing.
  if (b0 >= 0xC2 && b0 <= 0xDF) len = 2;
  else if (b0 == 0xE0) len = 3, lo = 0xA0;
  else if (b0 == 0xED) len = 3, hi = 0x9F;
  else if (b0 >= 0xE1 && b0 <= 0xEF) len = 3;
  else if (b0 == 0xF0) len = 4, lo = 0x90;
  else if (b0 == 0xF4) len = 4, hi = 0x8F;
  else if (b0 >= 0xF1 && b0 <= 0xF3) len = 4;
  else return {1, false, false};
  for (std::size_t k = 1; k < len; ++k) {
    if (i + k >= s.size()) return {k, false, true};
    const auto b = static_cast<uint8_t>(s[i + k]);
    // The offending byte is left out of the length: E2 41 gives 1, so the "A" is then read on its
    // own.
    if (k == 1 ? (b < lo || b > hi) : (b & 0xC0) != 0x80) return {k, false, false};
  }
  return {len, true, false};
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size() && static_cast<uint8_t>(bytes[i]) < 0x80) ++i;
  if (i == bytes.size()) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  out.append(bytes.substr(0, i));
  while (i < bytes.size()) {
    const Sequence s = sequence_at(bytes, i);
    if (s.valid) out.append(bytes.substr(i, s.length));
    else out.append(kReplacement);
    i += s.length;
  }
  return out;
}

std::size_t utf8_unfinished_tail(std::string_view bytes) {
  // Three steps back are enough, since an unfinished character has at most 3 of its 4 bytes. With
  // "a" E2 82, E2 is found at back = 2 and the answer is 2.
  for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const std::size_t start = bytes.size() - back;
    if ((static_cast<uint8_t>(bytes[start]) & 0xC0) == 0x80) continue;  // a continuation byte
    const Sequence s = sequence_at(bytes, start);
    return s.cut_short ? back : 0;
  }
  return 0;
}

}  // namespace zuv
