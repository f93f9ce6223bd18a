/*
 * Loads call patterns from text and grades a call against them. Parsing files the patterns under
 * their first three characters, so a lookup compares a call with one such group alone. The answer
 * is 2 for a match marked with a plus, 3 for an unmarked match and 4 for none.
 */
#include "scp/pattern_table.h"

#include <algorithm>

#include "common/unicode_space.h"

namespace zuv {
namespace {

bool is_upper_letter(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view cut_line(std::string_view& rest) {
  const size_t lf = rest.find('\n');
  std::string_view line = rest.substr(0, lf);
  rest = lf == std::string_view::npos ? std::string_view{} : rest.substr(lf + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The first three characters must be literal because they form the group's key; '#' (a digit) and
// '@' (a letter) may stand from the fourth on.
bool valid_pattern(std::string_view p) {
  if (p.size() < 3) return false;
  for (size_t i = 0; i < p.size(); ++i) {
    const char c = p[i];
    const bool alnum = is_upper_letter(c) || is_digit(c);
    if (i < 3 ? !alnum : !(alnum || c == '#' || c == '@')) return false;
  }
  return true;
}

// Needs a pattern at least as long as the call; the lookup compares the lengths first.
bool matches(std::string_view pattern, std::string_view call) {
  for (size_t i = 0; i < call.size(); ++i) {
    const char p = pattern[i];
    const char c = call[i];
    if (p == '#') {
      if (!is_digit(c)) return false;
    } else if (p == '@') {
      if (!is_upper_letter(c)) return false;
    } else if (p != c) {
      return false;
    }
  }
  return true;
}

}  // namespace

PatternTable parse_pattern_file(std::string_view text) {
  PatternTable table;
  std::string_view rest = text;
  bool more = !text.empty();
  while (more) {
    // Asked before the line is cut, so a last line without a line feed is still read.
    more = rest.find('\n') != std::string_view::npos;
    std::string_view line = cut_line(rest);
    const bool plus = !line.empty() && line.front() == '+';
    while (!line.empty() && line.front() == '+') line.remove_prefix(1);
    line = trim_unicode(line);
    if (line.empty()) continue;
    std::string p(line);
    for (char& c : p)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!valid_pattern(p)) continue;
    // The key is copied before p is moved from: the object expression is evaluated ahead of the
    // call's arguments.
    table.by_prefix[p.substr(0, 3)].push_back(CallPattern{std::move(p), plus});
    ++table.count;
  }
  return table;
}

uint32_t pattern_table_lookup(const PatternTable& table, std::string_view call) {
  if (call.size() < 3 || table.by_prefix.empty()) return 4;
  const auto it = table.by_prefix.find(call.substr(0, 3));
  if (it == table.by_prefix.end()) return 4;
  uint32_t answer = 4;
  for (const CallPattern& p : it->second) {
    if (p.pattern.size() != call.size() || !matches(p.pattern, call)) continue;
    // Once 2 is reached, an unmarked match can't raise it again, so the order of patterns doesn't
    // matter.
    answer = p.plus ? 2 : std::min<uint32_t>(answer, 3);
  }
  return answer;
}

}  // namespace zuv
