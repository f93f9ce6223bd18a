// Every call either reader accepts passes the known-call rule unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "calldb/known_call.h"
#include "calldb/lotw_lists.h"

namespace {

// Each call goes through the rule once more and must come back as the same text, so a reader may
// only return calls already in normalised form; an empty list passes.
void check(const std::vector<std::string>& calls) {
  for (const auto& c : calls)
    if (zuv::normalize_known_call(c) != c) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check(zuv::lotw_csv_active_calls(text, "2023-12-18"));
  check(zuv::lotw_txt_calls(text));
  return 0;
}
