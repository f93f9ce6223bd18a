#include "dsp/spectrum/json_floats.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

namespace zuv {

namespace {

// The shortest form, exactly as fmt writes "{}" of a float (the project's one float form; checked
// for every finite float), but without fmt's general formatting machinery, which cost several
// times the digits themselves: these arrays are written many thousand values a second. The
// digits come from fmt's own shortest-digit search (Dragonbox); the layout is fmt's: fixed
// notation for decimal exponents from -4 to 15, else d.ddde±XX. Writes at p, at most
// kMaxFloatChars characters (a sign and 16 digits), and returns the end.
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
  const auto dec = fmt::detail::dragonbox::to_decimal(v);
  char* const first = p;
  p = std::to_chars(p, p + 10, dec.significand).ptr;
  const int n = static_cast<int>(p - first);
  const int e = dec.exponent;
  const int lead = e + n - 1;  // decimal exponent of the first digit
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
