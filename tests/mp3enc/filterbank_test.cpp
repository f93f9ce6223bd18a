// The analysis filter bank separates the 32 subbands as the standard's window promises.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "audio_quality.h"
#include "mp3enc/filterbank.h"

namespace zuv {
namespace {

using namespace mp3enc;

TEST(Mp3FilterBank, WindowSymmetry) {
  EXPECT_EQ(synthesis_window_units(0), 0);
  EXPECT_EQ(synthesis_window_units(256), 75038);
  for (int i = 1; i < 256; ++i) {
    const int mirrored = synthesis_window_units(512 - i);
    EXPECT_EQ(mirrored, i % 64 == 0 ? synthesis_window_units(i) : -synthesis_window_units(i)) << i;
  }
  const FilterBankTables t = filterbank_tables_new();
  for (int j = 0; j < 8; ++j) EXPECT_EQ(t.window[16 + 64 * j], 0.0f);
}

// A tone in the middle of subband k lands in k; subbands two or more away stay below -100 dB
// (a single window entry off by 30 units of 2^-16 already breaks that).
TEST(Mp3FilterBank, SubbandsAreSeparated) {
  const FilterBankTables t = filterbank_tables_new();
  for (int k : {0, 1, 5, 13, 19, 30, 31}) {
    const auto x = mp3test::sine((k + 0.5) * 750.0, 0.5, 512 + 32 * 200);
    double energy[32] = {};
    float out[32];
    for (int step = 40; step < 200; ++step) {  // after the window has filled
      analysis_step(t, x.data() + 32 * step, out);
      for (int b = 0; b < 32; ++b) energy[b] += static_cast<double>(out[b]) * out[b];
    }
    for (int b = 0; b < 32; ++b) {
      if (std::abs(b - k) < 2) continue;
      EXPECT_LT(10.0 * std::log10(energy[b] / energy[k]), -100.0) << "tone in " << k << ", band " << b;
    }
  }
}

}  // namespace
}  // namespace zuv
