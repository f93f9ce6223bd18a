// Any bytes given to the strict reader parse or fail with a text; nesting is bounded. Checking
// without building, and keeping an object's members as text, fail exactly as parsing does.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json/parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto whole = zuv::json::parse(text);
  if (!whole && whole.error().empty()) __builtin_trap();
  auto checked = zuv::json::check(text);
  if (checked.ok() != whole.ok() || (!checked && checked.error() != whole.error())) __builtin_trap();
  auto kept = zuv::json::parse_shallow(text, {}, [](std::string_view key) { return key.size() % 2 == 0; });
  if (!whole && kept.error() != whole.error()) __builtin_trap();
  if (whole && whole->is_object() != kept.ok()) __builtin_trap();
  zuv::json::ParseOptions args;
  args.last_key_wins = true;
  (void)zuv::json::parse(text, args);
  (void)zuv::json::parse_array_each(text, "a sequence", [](const zuv::json::Value&) { return zuv::Status{}; });
  return 0;
}
