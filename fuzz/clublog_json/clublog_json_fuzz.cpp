// A list of active calls or one error text; every call passes the known-call rule.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "calldb/clublog_list.h"
#include "calldb/known_call.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto calls = zuv::clublog_active_calls(text, "2023-12-18");
  if (!calls) {
    if (calls.error().empty()) __builtin_trap();
    return 0;
  }
  for (const auto& c : *calls)
    if (zuv::normalize_known_call(c) != c) __builtin_trap();
  return 0;
}
