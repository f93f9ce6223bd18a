/*
 * Trims UTF-8 text by decoding one character at a time, first from the front and then from the
 * back, against one white-space test, and reads the wall clock in milliseconds.
 */
#include "log_storage/text.h"

#include <chrono>

namespace zuv::logs {
namespace {

bool is_white_space(uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Decodes the character starting at s[i]; len gets its byte length (1 for a stray byte).
uint32_t decode_at(std::string_view s, size_t i, size_t& len) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  len = 1;
  if (c < 0x80) return c;
  size_t n = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  // A bad lead byte, or a sequence cut short by the end of the text, gives U+FFFD with len still
  // 1; that is not white space, so trimming stops there.
  if (n == 0 || i + n > s.size()) return 0xFFFD;
  uint32_t cp = c & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (b(i + k) & 0x3F);
  len = n;
  return cp;
}

}  // namespace

std::string trim_unicode(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    size_t len;
    if (!is_white_space(decode_at(s, begin, len))) break;
    begin += len;
  }
  size_t end = s.size();
  while (end > begin) {
    size_t start = end - 1;  // back to the lead byte of the last character
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    size_t len;
    uint32_t cp = decode_at(s, start, len);
    // The character must end exactly at end. With a space followed by a stray 0x80, start falls
    // back to the space, whose length of 1 doesn't cover the stray byte, so both stay.
    if (start + len != end || !is_white_space(cp)) break;
    end = start;
  }
  return std::string(s.substr(begin, end - begin));
}

int64_t unix_millis_now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  if (ns < 0) return 0;
  return ns / 1000000;
}

}  // namespace zuv::logs
