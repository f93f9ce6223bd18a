// Dates found on a page are 8 digits, unique, newest first; any archive gives a text or an error.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "cty_file/cty_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto dates = zuv::bigcty_zip_names(bytes);
  if (!std::is_sorted(dates.begin(), dates.end(), std::greater<>())) __builtin_trap();
  if (std::adjacent_find(dates.begin(), dates.end()) != dates.end()) __builtin_trap();
  for (const auto& d : dates)
    if (d.size() != 8 || !std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; })) __builtin_trap();
  auto text = zuv::cty_extract_dat(bytes);
  if (!text && text.error().empty()) __builtin_trap();
  (void)zuv::cty_looks_valid(bytes);
  return 0;
}
