// The normal form of a call as the operator may type it: "dl/k1abc/p" -> "K1ABC".
// Header-only and free of dependencies: the own-calls setting uses it too.
#pragma once

#include <string>
#include <string_view>

namespace zuv {

// Upper-cases the ASCII letters, splits at "/" and answers the longest part holding at least one
// ASCII digit and one ASCII letter (of equal lengths the later one); when no part qualifies, the
// whole upper-cased text.
inline std::string normalise_call(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  std::string_view best;
  bool found = false;
  size_t start = 0;
  while (start <= upper.size()) {
    size_t slash = upper.find('/', start);
    if (slash == std::string::npos) slash = upper.size();
    const std::string_view part = std::string_view(upper).substr(start, slash - start);
    bool digit = false, letter = false;
    for (char c : part) {
      if (c >= '0' && c <= '9') digit = true;
      else if (c >= 'A' && c <= 'Z') letter = true;
    }
    if (digit && letter && (!found || part.size() >= best.size())) {
      best = part;
      found = true;
    }
    start = slash + 1;
  }
  return found ? std::string(best) : upper;
}

}  // namespace zuv
