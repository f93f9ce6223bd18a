// Any bytes given to the ADIF reader give a normalised text that the page can parse exactly:
// "<EOH>\n", then only "<EOR>\n" and "<NAME:len>value " where len counts the value's UTF-16 units;
// the whole text is UTF-8, and it never grows beyond a few times the input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "adif_in/normalise.h"
#include "adif_in/utf8_step.h"

namespace {

[[noreturn]] void broken() { __builtin_trap(); }

// UTF-16 units of a well-formed UTF-8 text; traps on anything else.
size_t utf16_units(std::string_view s) {
  size_t units = 0;
  for (size_t i = 0; i < s.size();) {
    auto step = zuv::adif::utf8_step(reinterpret_cast<const uint8_t*>(s.data() + i), s.size() - i);
    if (step.kind != zuv::adif::Utf8Kind::ok) broken();
    units += step.len == 4 ? 2 : 1;
    i += step.len;
  }
  return units;
}

// Byte length of the first `units` UTF-16 units from `at`; traps when a character would be split.
size_t take_units(std::string_view s, size_t at, size_t units) {
  size_t i = at;
  while (units > 0) {
    if (i >= s.size()) broken();
    auto step = zuv::adif::utf8_step(reinterpret_cast<const uint8_t*>(s.data() + i), s.size() - i);
    if (step.kind != zuv::adif::Utf8Kind::ok) broken();
    const size_t u = step.len == 4 ? 2 : 1;
    if (u > units) broken();
    units -= u;
    i += step.len;
  }
  return i - at;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::string out = zuv::adif::adif_normalise(in);
  if (out.size() > 6 + 4 * size) broken();
  (void)utf16_units(out);
  std::string_view s = out;
  if (!s.starts_with("<EOH>\n")) broken();
  size_t i = 6;
  while (i < s.size()) {
    if (s.substr(i).starts_with("<EOR>\n")) {
      i += 6;
      continue;
    }
    if (s[i] != '<') broken();
    size_t k = i + 1;
    while (k < s.size() && ((s[k] >= 'A' && s[k] <= 'Z') || (s[k] >= '0' && s[k] <= '9') || s[k] == '_')) ++k;
    if (k == i + 1 || k >= s.size() || s[k] != ':') broken();
    size_t len = 0, digits = ++k;
    while (k < s.size() && s[k] >= '0' && s[k] <= '9') len = len * 10 + size_t(s[k++] - '0');
    if (k == digits || k >= s.size() || s[k] != '>') broken();
    if (k - digits > 1 && s[digits] == '0') broken();  // no leading zeros
    k += 1 + take_units(s, k + 1, len);
    if (k >= s.size() || s[k] != ' ') broken();
    i = k + 1;
  }
  return 0;
}
