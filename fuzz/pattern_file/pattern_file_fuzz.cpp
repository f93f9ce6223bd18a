// Any text parses; every kept pattern has a valid key; lookups answer 2, 3 or 4.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "scp/pattern_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const zuv::PatternTable table = zuv::parse_pattern_file(text);
  uint64_t kept = 0;
  for (const auto& [key, list] : table.by_prefix) {
    if (key.size() != 3) __builtin_trap();
    for (const auto& p : list)
      if (p.pattern.size() < 3 || p.pattern.compare(0, 3, key) != 0) __builtin_trap();
    kept += list.size();
  }
  // The count must equal the sum of the list sizes: lists of 2 and 3 patterns need a count of 5.
  if (kept != table.count) __builtin_trap();
  // These calls reach the lookup whatever the input holds; "AB" and "" are shorter than the
  // three-byte keys.
  for (std::string_view call : {"K1ABC", "DL1AB", "AB", "", "W1AW/P", "JA1XYZ"}) {
    const uint32_t answer = zuv::pattern_table_lookup(table, call);
    if (answer < 2 || answer > 4) __builtin_trap();
  }
  // Lines of the input as calls too.
  size_t start = 0;
  for (int n = 0; n < 64 && start < text.size(); ++n) {
    size_t end = text.find('\n', start);
    // A last line without a line feed runs to the end of the text; start then becomes size + 1,
    // which ends the loop before substr could get a position out of range.
    if (end == std::string_view::npos) end = text.size();
    const uint32_t answer = zuv::pattern_table_lookup(table, text.substr(start, end - start));
    if (answer < 2 || answer > 4) __builtin_trap();
    start = end + 1;
  }
  return 0;
}
