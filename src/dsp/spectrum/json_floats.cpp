#include "dsp/spectrum/json_floats.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>

#include <fmt/format.h>

#include "common/saturate.h"

namespace zuv {

namespace {

// The shortest form, as fmt writes it: fixed notation from 1e-4 up to below 1e16, exponent
// notation outside. The standard library's shortest forms give the same text, byte for byte
// (checked for every float), several times faster - these arrays are written many thousand times
// a second - except from 1e7 up, where its fixed form spells out the exact integer: those few
// values go through fmt.
void append_float(std::string& out, float v) {
  const float a = std::fabs(v);
  char buf[48];
  // A level rounded to 0.1 dB (the whole "spectrum:hd" frame): its shortest form is that decimal
  // itself, as no shorter decimal and no other one of at most six digits reads back as the same
  // float. Written from the integer number of tenths.
  if (a < 1e5f) {
    const float tenths = std::round(v * 10.0f);
    if (tenths / 10.0f == v) {
      auto k = saturating_cast<int32_t>(tenths);  // |tenths| < 1e6 here
      char* p = buf;
      if (std::signbit(v)) *p++ = '-';
      k = k < 0 ? -k : k;
      p = std::to_chars(p, buf + sizeof buf, k / 10).ptr;
      if (k % 10 != 0) {
        *p++ = '.';
        *p++ = static_cast<char>('0' + k % 10);
      }
      out.append(buf, p);
      return;
    }
  }
  std::to_chars_result r{};
  if (a == 0.0f || (a >= 1e-4f && a < 1e7f)) {
    r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  } else if (a < 1e-4f || a >= 1e16f) {
    r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  } else {
    fmt::format_to(std::back_inserter(out), "{}", v);
    return;
  }
  out.append(buf, r.ptr);
}

}  // namespace

void append_float_array(std::string& out, std::span<const float> values) {
  out.reserve(out.size() + 2 + values.size() * 10);
  out += '[';
  bool first = true;
  for (float v : values) {
    if (!first) out += ',';
    first = false;
    if (std::isfinite(v)) append_float(out, v);
    else out += "null";
  }
  out += ']';
}

}  // namespace zuv
