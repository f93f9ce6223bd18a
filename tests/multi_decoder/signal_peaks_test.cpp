// The signal search on hand-made spectra: a flat floor with single-bin tones at chosen bins.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dsp/multi_decoder/signal_peaks.h"

namespace zuv {
namespace {

constexpr float kBin = 11.71875f;  // 48000 / 4096

struct Tone {
  std::size_t bin;
  float db;
};

std::vector<float> spectrum(std::initializer_list<Tone> tones, std::size_t n = 2048) {
  std::vector<float> s(n, -100.0f);
  for (const Tone& t : tones) s[t.bin] = t.db;
  return s;
}

std::vector<TonePairHz> search(const std::vector<float>& s, bool upper = false, std::size_t max = 32) {
  return find_signal_peaks(s, kBin, upper, 300.0f, 15600.0f, max);
}

TonePairHz pair(std::size_t mark_bin, std::size_t space_bin) {
  return {static_cast<float>(mark_bin) * kBin, static_cast<float>(space_bin) * kBin};
}

TEST(SignalPeaks, TheSidebandDecidesWhichToneIsTheMark) {
  const auto s = spectrum({{100, -70}, {115, -70}});
  EXPECT_EQ(search(s, false), (std::vector<TonePairHz>{pair(100, 115)}));
  EXPECT_EQ(search(s, true), (std::vector<TonePairHz>{pair(115, 100)}));
}

TEST(SignalPeaks, OnlyTheShiftOf170HzPairsTones) {
  // 18 Hz of tolerance at 11.72 Hz bins: spacings of 13 to 16 bins.
  for (std::size_t spacing = 10; spacing <= 19; ++spacing) {
    const auto found = search(spectrum({{200, -70}, {200 + spacing, -70}}));
    EXPECT_EQ(found.size(), spacing >= 13 && spacing <= 16 ? 1u : 0u) << "spacing " << spacing;
  }
}

TEST(SignalPeaks, PeaksMustStandAboveTheirFourNeighboursAndTheFloor) {
  // A tone exactly 4 bins from a stronger one is not a peak.
  EXPECT_EQ(search(spectrum({{100, -80}, {104, -70}, {119, -70}})), (std::vector<TonePairHz>{pair(104, 119)}));
  // A plateau of two equal bins is no peak at all.
  EXPECT_TRUE(search(spectrum({{100, -70}, {101, -70}, {115, -70}})).empty());
  // 6 dB above the floor is not enough, 7 dB is.
  EXPECT_TRUE(search(spectrum({{100, -94}, {115, -70}})).empty());
  EXPECT_EQ(search(spectrum({{100, -93}, {115, -70}})).size(), 1u);
}

TEST(SignalPeaks, TonesCloserThan60HzKeepOnlyTheBetterPair) {
  // 105 lies 5 bins (58.6 Hz) above 100.
  const auto s = spectrum({{100, -60}, {115, -60}, {105, -80}, {120, -80}});
  EXPECT_EQ(search(s), (std::vector<TonePairHz>{pair(100, 115)}));
  // 6 bins (70.3 Hz) apart both stay, the stronger first.
  const auto t = spectrum({{100, -80}, {115, -80}, {106, -60}, {121, -60}});
  EXPECT_EQ(search(t), (std::vector<TonePairHz>{pair(106, 121), pair(100, 115)}));
}

TEST(SignalPeaks, AtMostMaxPairsStrongestFirst) {
  const auto s = spectrum({{100, -80}, {115, -80}, {300, -60}, {315, -60}, {500, -70}, {515, -70}});
  EXPECT_EQ(search(s, false, 2), (std::vector<TonePairHz>{pair(300, 315), pair(500, 515)}));
}

TEST(SignalPeaks, TheScanRangeAndShortOrDamagedSpectra) {
  // Below 300 Hz (bin 26) nothing is scanned.
  EXPECT_TRUE(search(spectrum({{10, -70}, {25, -70}})).empty());
  EXPECT_TRUE(find_signal_peaks({}, kBin, false, 0.0f, 1e6f, 32).empty());
  EXPECT_TRUE(find_signal_peaks(std::vector<float>(8, -100.0f), kBin, false, 0.0f, 1e6f, 32).empty());
  // Not-a-number bins are never peaks and do not upset the search around them.
  auto s = spectrum({{100, -70}, {115, -70}, {300, -70}, {315, -70}});
  s[300] = std::numeric_limits<float>::quiet_NaN();
  s[700] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(search(s), (std::vector<TonePairHz>{pair(100, 115)}));
  // Nonsense bin widths give nothing rather than a failure.
  EXPECT_TRUE(find_signal_peaks(s, 0.0f, false, 300.0f, 15600.0f, 32).empty());
  EXPECT_TRUE(find_signal_peaks(s, std::numeric_limits<float>::infinity(), false, 300.0f, 15600.0f, 32).empty());
}

TEST(SignalPeaks, TheFloorFollowsTheBandNotTheSignals) {
  // A raised floor in one region (a wide noise hump): a tone must stand 7 dB above the local floor.
  auto s = spectrum({});
  for (std::size_t i = 400; i < 600; ++i) s[i] = -60.0f;
  s[450] = -55.0f;  // only 5 dB above the hump
  s[465] = -55.0f;
  s[100] = -70.0f;  // 30 dB above the quiet floor
  s[115] = -70.0f;
  EXPECT_EQ(search(s), (std::vector<TonePairHz>{pair(100, 115)}));
}

}  // namespace
}  // namespace zuv
