// White space as Unicode defines it (the White_Space property), for trimming text that may come
// from files, the page or the radio: U+00A0, U+2003 and friends count, not only ASCII blanks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zuv {

inline bool is_unicode_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

namespace detail {

// Decodes one well-formed UTF-8 sequence at s[i]; returns its length, or 0 when malformed.
inline size_t utf8_decode_at(std::string_view s, size_t i, char32_t& out) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  size_t len;
  char32_t cp;
  if (b0 < 0x80) { out = b0; return 1; }
  if (b0 >= 0xC2 && b0 <= 0xDF) { len = 2; cp = b0 & 0x1F; }
  else if (b0 >= 0xE0 && b0 <= 0xEF) { len = 3; cp = b0 & 0x0F; }
  else if (b0 >= 0xF0 && b0 <= 0xF4) { len = 4; cp = b0 & 0x07; }
  else return 0;
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  out = cp;
  return len;
}

}  // namespace detail

// Removes Unicode white space at both ends. Bytes that are not well-formed UTF-8 are never trimmed.
inline std::string_view trim_unicode(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    char32_t c;
    const size_t n = detail::utf8_decode_at(s, begin, c);
    if (n == 0 || !is_unicode_white_space(c)) break;
    begin += n;
  }
  size_t end = s.size();
  while (end > begin) {
    // Step back to the start of the last sequence (at most 4 bytes).
    size_t start = end - 1;
    while (start > begin && end - start < 4 &&
           (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
      --start;
    char32_t c;
    const size_t n = detail::utf8_decode_at(s, start, c);
    if (n != end - start || !is_unicode_white_space(c)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

inline bool is_valid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    char32_t c;
    const size_t n = detail::utf8_decode_at(s, i, c);
    if (n == 0) return false;
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    if ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF))) return false;
    i += n;
  }
  return true;
}

namespace detail {

// Walks the text as its lossy decoding reads it: `keep(at, n)` for each well-formed sequence,
// `replace()` for each maximal ill-formed subpart.
template <class Keep, class Replace>
inline void utf8_lossy_walk(std::string_view s, Keep&& keep, Replace&& replace) {
  size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
      keep(i, size_t{1});
      ++i;
      continue;
    }
    size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) need = 1;
    else if (b0 == 0xE0) { need = 2; lo = 0xA0; }
    else if (b0 == 0xED) { need = 2; hi = 0x9F; }
    else if (b0 >= 0xE1 && b0 <= 0xEF) need = 2;
    else if (b0 == 0xF0) { need = 3; lo = 0x90; }
    else if (b0 == 0xF4) { need = 3; hi = 0x8F; }
    else if (b0 >= 0xF1 && b0 <= 0xF3) need = 3;
    size_t k = 1;
    while (k <= need && i + k < s.size()) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      const bool ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
      if (!ok) break;
      ++k;
    }
    if (need > 0 && k == need + 1) keep(i, k);
    else replace();
    i += k;
  }
}

}  // namespace detail

// The text with every ill-formed UTF-8 sequence replaced by U+FFFD, one replacement per maximal
// ill-formed subpart (the Unicode standard's practice, as lossy decoders do it): for text from
// files, archives and the network that is shown or written as JSON.
inline std::string to_utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  detail::utf8_lossy_walk(
      s, [&](size_t at, size_t n) { out.append(s.substr(at, n)); }, [&] { out += "\xEF\xBF\xBD"; });
  return out;
}

// The same, or nothing when the text would be longer than `max_bytes` (each replacement takes
// three bytes): measured first, so that nothing larger is ever built and nothing is built twice.
inline std::optional<std::string> to_utf8_lossy_within(std::string_view s, size_t max_bytes) {
  size_t size = 0;
  detail::utf8_lossy_walk(s, [&](size_t, size_t n) { size += n; }, [&] { size += 3; });
  if (size > max_bytes) return std::nullopt;
  std::string out;
  out.reserve(size);
  detail::utf8_lossy_walk(
      s, [&](size_t at, size_t n) { out.append(s.substr(at, n)); }, [&] { out += "\xEF\xBF\xBD"; });
  return out;
}

}  // namespace zuv
