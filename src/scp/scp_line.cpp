/*
 * Turns raw list text into the sorted, duplicate-free calls that the store's binary searches rely
 * on; parse_scp_text cuts the text and parse_scp_line judges each piece.
 */
#include "scp/scp_line.h"

#include <algorithm>

#include "common/unicode_space.h"

namespace zuv {

std::optional<std::string> parse_scp_line(std::string_view line) {
  line = trim_unicode(line);
  if (line.empty() || line.front() == '#' || line.front() == '!') return std::nullopt;
  if (line.size() < 3 || line.size() > 12) return std::nullopt;
  std::string call(line);
  bool letter = false, digit = false;
  for (char& c : call) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') letter = true;
    else if (c >= '0' && c <= '9') digit = true;
    else if (c != '/') return std::nullopt;
  }
  if (!letter || !digit) return std::nullopt;
  return call;
}

std::vector<std::string> parse_scp_text(std::string_view text) {
  std::vector<std::string> calls;
  size_t pos = 0;
  // The <= lets the piece after the last line feed be parsed too; if it is empty, the line rule
  // drops it. For "K1A\nW2B" (7 bytes) pos runs 0, 4, 8 and the loop ends.
  while (pos <= text.size()) {
    size_t lf = text.find('\n', pos);
    if (lf == std::string_view::npos) lf = text.size();
    if (auto call = parse_scp_line(text.substr(pos, lf - pos))) calls.push_back(std::move(*call));
    pos = lf + 1;
  }
  // unique removes only neighbouring equals, so the sort must come first.
  std::sort(calls.begin(), calls.end());
  calls.erase(std::unique(calls.begin(), calls.end()), calls.end());
  return calls;
}

}  // namespace zuv
