// Any bytes as an archive: an entry or an error text, never a crash; nothing inflates past the cap.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zip/zip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr uint64_t kCap = 1 << 20;
  const std::string_view archive(reinterpret_cast<const char*>(data), size);
  constexpr std::array<std::string_view, 3> kCty = {"cty.dat", "bigcty.dat", "*.dat"};
  constexpr std::array<std::string_view, 2> kAny = {"*.json", "*"};
  for (auto wanted : {std::span<const std::string_view>(kCty), std::span<const std::string_view>(kAny)}) {
    auto r = zuv::zip_read_entry(archive, wanted, kCap);
    if (r ? r->data.size() > kCap : r.error().empty()) __builtin_trap();
  }
  return 0;
}
