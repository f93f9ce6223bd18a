// Any line given to the spot parser is a spot or not; a spot always has the promised shape, and a
// line that is valid UTF-8 gives a spot that can be written as JSON.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cluster/spot.h"
#include "common/unicode_space.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto spot = zuv::parse_cluster_spot(line);
  if (!spot) return 0;
  if (spot->call.size() < 3 || spot->utc.size() != 4) __builtin_trap();
  for (char c : spot->call)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/')) __builtin_trap();
  for (char c : spot->spotter)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '#')) __builtin_trap();
  if (!(spot->freq_hz >= 100e3 && spot->freq_hz <= 10e9)) __builtin_trap();
  if (zuv::is_valid_utf8(line)) (void)zuv::cluster_spot_json(*spot).dump();
  return 0;
}
