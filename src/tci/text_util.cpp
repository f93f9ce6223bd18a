/*
 * Trims white space from UTF-8 text and replaces its malformed bytes. The trimmers decode one
 * character at a time at either end and return a view into the caller's bytes, while utf8_sanitize
 * checks every sequence and builds a new string.
 */
#include "tci/text_util.h"

#include <cstdint>

namespace zuv {

namespace {

bool is_white(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Length of the white-space character that starts at s[i], 0 when there is none.
std::size_t white_at(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t c0 = b(i);
  if (c0 < 0x80) return is_white(c0) ? 1 : 0;
  if ((c0 & 0xE0) == 0xC0 && i + 1 < s.size()) {
    // For the bytes C2 A0 this gives 0x80 | 0x20 = 0xA0, the no-break space.
    const char32_t c = ((c0 & 0x1F) << 6) | (b(i + 1) & 0x3F);
    return is_white(c) ? 2 : 0;
  }
  if ((c0 & 0xF0) == 0xE0 && i + 2 < s.size()) {
    const char32_t c = ((c0 & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
    return is_white(c) ? 3 : 0;
  }
  // Four-byte characters, cut-off sequences and stray bytes end up here; no white space lies above
  // U+FFFF.
  return 0;
}

}  // namespace

std::string_view trim_unicode_space_end(std::string_view s) {
  for (;;) {
    if (s.empty()) return s;
    std::size_t start = s.size() - 1;
    // Step back over continuation bytes to the first byte of the last character.
    while (start > 0 && (static_cast<uint8_t>(s[start]) & 0xC0) == 0x80 && s.size() - start < 3) --start;
    const std::size_t len = white_at(s, start);
    // The character must end exactly at the end of the text. A space followed by a stray
    // continuation byte stays, since removing one byte would take the wrong one.
    if (len == 0 || start + len != s.size()) return s;
    s.remove_suffix(len);
  }
}

std::string_view trim_unicode_space(std::string_view s) {
  while (!s.empty()) {
    const std::size_t len = white_at(s, 0);
    if (len == 0) break;
    s.remove_prefix(len);
  }
  return trim_unicode_space_end(s);
}

std::string utf8_sanitize(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<uint8_t>(s[i]);
    // C0, C1 and F5 to FF never start a valid sequence, nor does a continuation byte.
    std::size_t len = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
    bool ok = len > 0 && i + len <= s.size();
    for (std::size_t k = 1; ok && k < len; ++k) ok = (static_cast<uint8_t>(s[i + k]) & 0xC0) == 0x80;
    if (ok && len >= 3) {
      // No overlong forms, no surrogates, nothing above U+10FFFF.
      const auto c1 = static_cast<uint8_t>(s[i + 1]);
      if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0) || (c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 >= 0x90))
        ok = false;
    }
    if (ok) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      // Moving on by one byte keeps what follows: E2 then "A" gives U+FFFD and "A".
      ++i;
    }
  }
  return out;
}

}  // namespace zuv
