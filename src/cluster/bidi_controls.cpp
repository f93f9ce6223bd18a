#include "cluster/bidi_controls.h"

#include <cstdint>
#include <string_view>

namespace zuv {

namespace {

// The encoded length of the control that starts at `i`, or 0.
std::size_t control_at(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return i + k < s.size() ? static_cast<uint8_t>(s[i + k]) : uint8_t{0}; };
  if (b(0) == 0xD8 && b(1) == 0x9C) return 2;  // U+061C
  if (b(0) != 0xE2) return 0;
  if (b(1) == 0x80 && (b(2) == 0x8E || b(2) == 0x8F || (b(2) >= 0xAA && b(2) <= 0xAE))) return 3;  // U+200E/F, U+202A-E
  if (b(1) == 0x81 && b(2) >= 0xA6 && b(2) <= 0xA9) return 3;  // U+2066-9
  return 0;
}

}  // namespace

void drop_bidi_controls(std::string& text) {
  if (text.find_first_of("\xD8\xE2") == std::string::npos) return;
  std::size_t out = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (const std::size_t n = control_at(text, i); n != 0) {
      i += n;
      continue;
    }
    text[out++] = text[i++];
  }
  text.resize(out);
}

}  // namespace zuv
