// The call-pattern table: how plausible a callsign's shape is, read from "patt3ch.lst".
// The answer of a lookup is the number of agreeing copies a call outside both call lists needs.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zuv {

struct CallPattern {
  std::string pattern;  // upper case; "#" any digit, "@" any letter
  bool plus = false;    // the line began with "+"
};

struct PatternTable {
  // Key: the pattern's first three characters; patterns in file order, duplicates kept.
  std::map<std::string, std::vector<CallPattern>, std::less<>> by_prefix;
  uint64_t count = 0;
};

// Never fails: a text without a valid line gives an empty table.
PatternTable parse_pattern_file(std::string_view text);

// 2 when a "+" pattern matches, 3 when only ordinary ones match, 4 otherwise.
uint32_t pattern_table_lookup(const PatternTable& table, std::string_view call);

}  // namespace zuv
