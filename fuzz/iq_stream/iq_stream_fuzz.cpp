// Whatever the radio's I/Q frames hold: the signal search on their values taken as a spectrum,
// and the skimmer on them as a stream (looped to reach its first signal search), never crash,
// never read outside their buffers and keep the averaged spectrum finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dsp/multi_decoder/signal_peaks.h"
#include "dsp/skimmer/skimmer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 16) return 0;
  uint32_t choice;
  int32_t offset, width;
  float bin_hz;
  std::memcpy(&choice, data, 4);
  std::memcpy(&offset, data + 4, 4);
  std::memcpy(&width, data + 8, 4);
  std::memcpy(&bin_hz, data + 12, 4);
  std::vector<float> values((size - 16) / 4);
  if (!values.empty()) std::memcpy(values.data(), data + 16, values.size() * 4);

  (void)zuv::find_signal_peaks(values, bin_hz, choice & 1, 0.0f, 1e6f, 1 + (choice >> 8) % 200);
  (void)zuv::find_signal_peaks(values, 11.71875f, choice & 2, 300.0f, 15600.0f, 32);

  static const auto scp = zuv::scp_store_new();
  const uint64_t centre = 7000000 + static_cast<uint64_t>(static_cast<int64_t>(offset) % 1000000);
  const uint64_t lo = centre - static_cast<uint64_t>(static_cast<uint32_t>(width) % 300000);
  const uint64_t hi = lo + 1 + static_cast<uint32_t>(width >> 8) % 300000;
  zuv::Result<zuv::Skimmer> s = zuv::skimmer_new(48000, centre, lo, hi, scp);
  if (!s || values.size() < 2) return 0;
  const zuv::Instant t0{};
  std::size_t blocks = 0;
  while (s->total < 70000 && blocks++ < 10000) {
    zuv::skimmer_process(*s, values, t0 + std::chrono::milliseconds(blocks), [](const zuv::SkimmerEvent&) {});
  }
  if (s->spectrum_avg)
    for (float v : *s->spectrum_avg)
      if (!std::isfinite(v)) __builtin_trap();
  return 0;
}
