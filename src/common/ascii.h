// Case folding of ASCII letters alone, for names and markers whose other bytes (UTF-8 included)
// must stay as they are whatever the locale.
#pragma once

#include <string>
#include <string_view>

namespace zuv {

// A to Z in lower case, every other byte kept.
constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

}  // namespace zuv
