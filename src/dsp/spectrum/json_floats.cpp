#include "dsp/spectrum/json_floats.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace zuv {

namespace {

// The shortest form, exactly as fmt writes "{}" of a float (the project's one float form; checked
// for every finite float), but without general formatting machinery, which costs several times
// the digits themselves: these arrays are written many thousand values a second. The digits come
// from the standard library's shortest round-trip conversion; the layout is fmt's: fixed notation
// for decimal exponents from -4 to 15, else d.ddde±XX. Writes at p, at most kMaxFloatChars
// characters (a sign and 16 digits), and returns the end.
constexpr std::size_t kMaxFloatChars = 17;
char* write_float(char* p, float v) {
  if (std::signbit(v)) {
    *p++ = '-';
    v = -v;
  }
  if (v == 0.0f) {
    *p++ = '0';
    return p;
  }
  // Tenths, such as the levels of "spectrum:hd" rounded to 0.1 dB, take a short road: the float
  // nearest to k/10 with k below 10^6 has k/10 itself as its shortest form (a float keeps every
  // decimal of 6 significant digits), so it is written from the integer k.
  if (v < 100000.0f) {
    const float tenths = std::round(v * 10.0f);
    if (tenths / 10.0f == v) {
      const auto k = static_cast<uint32_t>(tenths);
      p = std::to_chars(p, p + 6, k / 10).ptr;
      if (k % 10 != 0) {
        *p++ = '.';
        *p++ = static_cast<char>('0' + k % 10);
      }
      return p;
    }
  }
  // "d.ddde±XX" (at most 9 digits for a float), taken apart into the digits and their exponent.
  char sci[24];
  const char* const sci_end = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific).ptr;
  char* const first = p;
  const char* s = sci;
  *p++ = *s++;
  if (*s == '.')
    for (++s; *s != 'e'; ++s) *p++ = *s;
  const int n = static_cast<int>(p - first);
  int lead = 0;  // decimal exponent of the first digit
  std::from_chars(s + (s[1] == '+' ? 2 : 1), sci_end, lead);
  const int e = lead - n + 1;  // decimal exponent of the last digit
  if (lead < -4 || lead >= 16) {
    if (n > 1) {  // d.ddd
      std::memmove(first + 2, first + 1, static_cast<std::size_t>(n - 1));
      first[1] = '.';
      ++p;
    }
    *p++ = 'e';
    *p++ = lead < 0 ? '-' : '+';
    const int a = lead < 0 ? -lead : lead;  // at most 45 for a float
    *p++ = static_cast<char>('0' + a / 10);
    *p++ = static_cast<char>('0' + a % 10);
  } else if (e >= 0) {  // ddd000
    std::memset(p, '0', static_cast<std::size_t>(e));
    p += e;
  } else if (n + e > 0) {  // dd.ddd: the fraction's few digits move one place up
    for (char* q = p; q > first + n + e; --q) *q = q[-1];
    first[n + e] = '.';
    ++p;
  } else {  // 0.000ddd
    const int zeros = -(n + e);
    std::memmove(first + 2 + zeros, first, static_cast<std::size_t>(n));
    first[0] = '0';
    first[1] = '.';
    std::memset(first + 2, '0', static_cast<std::size_t>(zeros));
    p = first + 2 + zeros + n;
  }
  return p;
}

}  // namespace

void append_float_array(std::string& out, std::span<const float> values) {
  // Written in place into room for the longest forms, then cut to what was written.
  const std::size_t start = out.size();
  out.resize(start + 2 + values.size() * (kMaxFloatChars + 1));
  char* p = out.data() + start;
  *p++ = '[';
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) *p++ = ',';
    const float v = values[i];
    if (std::isfinite(v)) {
      p = write_float(p, v);
    } else {
      std::memcpy(p, "null", 4);
      p += 4;
    }
  }
  *p++ = ']';
  out.resize(static_cast<std::size_t>(p - out.data()));
}

}  // namespace zuv
