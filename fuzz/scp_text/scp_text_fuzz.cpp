// Every call kept by the SCP line rule is 3 to 12 bytes of A-Z, 0-9 and "/", sorted and unique.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "scp/scp_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto calls = zuv::parse_scp_text(text);
  if (!std::is_sorted(calls.begin(), calls.end()) || std::adjacent_find(calls.begin(), calls.end()) != calls.end())
    __builtin_trap();
  for (const auto& c : calls) {
    if (c.size() < 3 || c.size() > 12) __builtin_trap();
    for (char ch : c)
      if (!((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '/')) __builtin_trap();
  }
  return 0;
}
