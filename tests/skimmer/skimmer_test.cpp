// The skimmer's engine on synthetic I/Q: stations calling CQ across the visible band at the three
// stream rates, the segment's limits, the timing of the signal searches, refused rates.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "dsp/skimmer/skimmer.h"
#include "iq_band.h"

namespace zuv {
namespace {

// Runs synthetic I/Q through a Skimmer and checks which calls it spots, at what frequency and
// after how many samples. A test builds the skimmer from the stream's rate and centre and the
// segment's edges; skim then cuts the samples into blocks for skimmer_process and gathers the
// events. The skimmer keeps its state between blocks, so they must go in stream order. This grid
// step is two bins of 48000 / 4096 = 11.71875 Hz and serves as the tolerance on a spot's
// frequency.
constexpr double kGridHz = 23.4375;

// The words before the first call are 14 characters long, and the rate test takes the call back
// out with substr(14, 4), so changing them breaks that test.
std::string cq(const std::string& call) {
  return "CQ CQ TEST DE " + call + " " + call + " " + call + " K\nCQ CQ TEST DE " + call + " " + call + " " + call +
         " K\n";
}

struct Skimmed {
  std::vector<SkimmerEvent> events;
  std::vector<uint64_t> at;  // the pairs received when each event came
};

// Time follows the samples, not the wall clock: after 96000 pairs at 48000 Hz, now is t0 plus 2 s,
// however fast the test runs. One pair is two floats, and the last block may be shorter. The
// callback reads s.total at the moment of the event, which the search timing test relies on.
Skimmed skim(Skimmer& s, const std::vector<float>& iq, std::size_t pairs_per_block = 2048) {
  Skimmed run;
  const Instant t0 = std::chrono::steady_clock::now();
  const std::size_t block = 2 * pairs_per_block;
  for (std::size_t at = 0; at < iq.size(); at += block) {
    const std::size_t len = std::min(block, iq.size() - at);
    const auto now = t0 + std::chrono::microseconds(static_cast<int64_t>(1e6 * static_cast<double>(s.total) / s.rate));
    skimmer_process(s, std::span<const float>(iq.data() + at, len), now, [&](const SkimmerEvent& e) {
      run.events.push_back(e);
      run.at.push_back(s.total);
    });
  }
  return run;
}

struct RateCase {
  uint32_t rate;
  uint64_t centre;
};

class SkimmerRates : public ::testing::TestWithParam<RateCase> {};

TEST_P(SkimmerRates, StationsCallingCqAreSpottedAtTheirMarkAcrossTheVisibleBand) {
  const auto [rate, centre] = GetParam();
  // The visible band reaches 0.42 of the rate to either side, such as 80640 Hz at 192 kHz. A
  // segment with exactly these edges must not count as clipped.
  const double reach = 0.42 * rate;
  // The segment is the whole visible band; the stations sit near both of its edges and inside.
  const uint64_t lo = centre - static_cast<uint64_t>(reach), hi = centre + static_cast<uint64_t>(reach);
  const std::vector<test::IqStation> stations = {
      {static_cast<double>(lo) + 420.0, -30.0f, cq("K1AR"), 0.0},
      {static_cast<double>(centre) - 3010.0, -40.0f, cq("N2IC"), 0.3},
      {static_cast<double>(centre) + 7777.0, -50.0f, cq("K5ZD"), 0.7},
      {static_cast<double>(hi) - 160.0, -35.0f, cq("N6MJ"), 0.2},
      // Only answering others: never spotted by the skimmer.
      {static_cast<double>(centre) + 1500.0, -30.0f, "K3LR DE KC1XX KC1XX 599 001 001 K\nK3LR DE KC1XX KC1XX 599 001 K\n", 0.0},
  };
  Result<Skimmer> s = skimmer_new(rate, centre, lo, hi, scp_store_new());
  ASSERT_TRUE(s) << s.error();
  EXPECT_FALSE(skimmer_segment_clipped(*s));
  const Skimmed run = skim(*s, test::iq_band(stations, rate, centre, 14.0));

  std::map<std::string, double> spotted;
  for (const SkimmerEvent& e : run.events)
    if (e.kind == SkimmerEvent::Kind::Spot) spotted[e.call] = e.rf_hz;
  for (const auto& st : stations) {
    const std::string call = st.text.substr(14, 4);
    if (st.text.starts_with("K3LR")) continue;
    ASSERT_TRUE(spotted.count(call)) << call << " not spotted at " << rate;
    EXPECT_NEAR(spotted[call], st.mark_rf_hz, kGridHz) << call;
  }
  // Exactly four calls rules out misread ones too, since a garbled call would add a fifth entry.
  EXPECT_EQ(spotted.size(), 4u);
  EXPECT_FALSE(spotted.count("KC1XX"));
  EXPECT_FALSE(spotted.count("K3LR"));
}

INSTANTIATE_TEST_SUITE_P(Rates, SkimmerRates,
                         ::testing::Values(RateCase{48000, 7040000}, RateCase{96000, 14085000},
                                           RateCase{192000, 21110000}),
                         [](const auto& info) { return std::to_string(info.param.rate); });

TEST(Skimmer, TheSegmentLimitsTheBandThatIsSearched) {
  const uint64_t centre = 14100000;
  // 192 kHz shows ±80640 Hz; the segment is narrower.
  Result<Skimmer> s = skimmer_new(192000, centre, centre - 30000, centre + 30000, scp_store_new());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->view_hi_hz, centre + 30000);
  EXPECT_LE(s->view_lo_hz, centre - 30000);
  EXPECT_GT(s->view_lo_hz + 12, centre - 30000);  // widened to the whole bin
  // K3LR and N2IC lie within the 80640 Hz the stream shows, so only the segment can keep them out.
  const std::vector<test::IqStation> stations = {{centre - 20000.0, -30.0f, cq("K1AR"), 0.0},
                                                 {centre + 45000.0, -30.0f, cq("K3LR"), 0.0},
                                                 {centre - 60000.0, -30.0f, cq("N2IC"), 0.0}};
  const Skimmed run = skim(*s, test::iq_band(stations, 192000, centre, 14.0));
  std::vector<std::string> calls;
  for (const SkimmerEvent& e : run.events)
    if (e.kind == SkimmerEvent::Kind::Spot) calls.push_back(e.call);
  EXPECT_EQ(calls, std::vector<std::string>{"K1AR"});
  for (const SkimmerChannel& ch : s->channels) {
    EXPECT_GE(ch.mark_rf_hz, centre - 30000.0);
    EXPECT_LE(ch.mark_rf_hz, centre + 30000.0);
  }
}

TEST(Skimmer, ASegmentWiderThanTheStreamIsDecodedWhereVisible) {
  const uint64_t centre = 28100000;
  Result<Skimmer> s = skimmer_new(192000, centre, centre - 100000, centre + 100000, scp_store_new());
  ASSERT_TRUE(s);
  // Asking for more than the stream shows is not an error: the view is cut to 80640 Hz per side,
  // and this check reports it.
  EXPECT_TRUE(skimmer_segment_clipped(*s));
  EXPECT_EQ(s->view_hi_hz, centre + 80640);
  EXPECT_NEAR(static_cast<double>(s->view_lo_hz), centre - 80640.0, 12.0);
}

TEST(Skimmer, ASegmentOutsideTheStreamNeverGetsAChannel) {
  const uint64_t centre = 7040000;
  Result<Skimmer> s = skimmer_new(48000, centre, centre + 50000, centre + 60000, scp_store_new());
  ASSERT_TRUE(s);
  // The segment starts 50000 Hz above a centre that shows only 20160 Hz, so skimmer_new succeeds
  // but leaves next to no bins to search.
  EXPECT_LE(s->view_bins.size(), 2u);
  const Skimmed run = skim(*s, test::iq_band({{centre + 55000.0, -20.0f, cq("K1AR"), 0.0}, {centre + 2000.0, -20.0f, cq("K3LR"), 0.0}},
                                         48000, centre, 6.0));
  for (const SkimmerEvent& e : run.events) {
    EXPECT_EQ(e.kind, SkimmerEvent::Kind::Slots);
    EXPECT_EQ(e.slots, 0u);
  }
}

// With N = 4096, the first search comes at 16 * 4096 = 65536 pairs and the next ones 35 * 4096 =
// 143360 pairs apart. The 7.5 s give 360000 pairs, just enough for the third. Blocks of 1024
// divide these counts evenly, so the recorded totals are exact and not rounded up to a block's
// end.
TEST(Skimmer, SearchesComeAfter16NSamplesThenEvery35N) {
  const uint64_t centre = 7040000;
  Result<Skimmer> s = skimmer_new(48000, centre, centre - 20000, centre + 20000, scp_store_new());
  ASSERT_TRUE(s);
  const Skimmed run = skim(*s, test::iq_band({}, 48000, centre, 7.5), 1024);
  ASSERT_GE(run.events.size(), 3u);
  EXPECT_EQ(run.at[0], 65536u);   // 16 N
  EXPECT_EQ(run.at[1], 208896u);  // + 35 N
  EXPECT_EQ(run.at[2], 352256u);
  for (const SkimmerEvent& e : run.events) EXPECT_EQ(e.kind, SkimmerEvent::Kind::Slots);  // also when nothing changed
}

TEST(Skimmer, ResultsDoNotDependOnHowTheStreamIsCutIntoFrames) {
  const uint64_t centre = 10140000;
  const auto iq = test::iq_band({{centre + 1000.0, -30.0f, cq("K1AR"), 0.0}}, 48000, centre, 9.0);
  auto spots = [&](std::size_t pairs) {
    Result<Skimmer> s = skimmer_new(48000, centre, centre - 20000, centre + 20000, scp_store_new());
    std::vector<std::string> out;
    for (const SkimmerEvent& e : skim(*s, iq, pairs).events)
      if (e.kind == SkimmerEvent::Kind::Spot) out.push_back(e.call + "@" + std::to_string(e.rf_hz));
    return out;
  };
  EXPECT_EQ(spots(512), spots(4096));
  // Two empty lists would be equal as well, so the count is checked too.
  EXPECT_EQ(spots(512).size(), 1u);
}

TEST(Skimmer, DamagedSamplesDoNotPoisonTheStream) {
  const uint64_t centre = 10140000;
  auto iq = test::iq_band({{centre + 1000.0, -30.0f, cq("K1AR"), 0.0}}, 48000, centre, 9.0);
  // The indices count floats, so this ruins 50 pairs; 5000 is the first value of a pair and 9001
  // the second. 1e30 is finite, but its square overflows a float, so rejecting only NaN and
  // infinity would not keep a power spectrum finite.
  for (std::size_t i = 1000; i < 1100; ++i) iq[i] = std::nanf("");
  iq[5000] = std::numeric_limits<float>::infinity();
  iq[9001] = 1e30f;
  Result<Skimmer> s = skimmer_new(48000, centre, centre - 20000, centre + 20000, scp_store_new());
  ASSERT_TRUE(s);
  const Skimmed run = skim(*s, iq);
  for (float v : *s->spectrum_avg) ASSERT_TRUE(std::isfinite(v));
  bool spotted = false;
  for (const SkimmerEvent& e : run.events) spotted |= e.kind == SkimmerEvent::Kind::Spot && e.call == "K1AR";
  EXPECT_TRUE(spotted);
}

TEST(Skimmer, OnlyTheRatesTheCommandsAskForAreDecoded) {
  for (uint32_t rate : {24000u, 44100u, 50000u, 384000u}) {
    Result<Skimmer> s = skimmer_new(rate, 7040000, 7030000, 7050000, scp_store_new());
    ASSERT_FALSE(s) << rate;
    EXPECT_EQ(s.error(), "skimmer: I/Q rate " + std::to_string(rate) + " Hz not supported (48000, 96000 or 192000)");
  }
  for (uint32_t rate : {48000u, 96000u, 192000u}) {
    Result<Skimmer> s = skimmer_new(rate, 7040000, 7030000, 7050000, scp_store_new());
    ASSERT_TRUE(s);
    // The transform grows with the rate, to 4096, 8192 and 16384 points, so the bin stays 11.71875
    // Hz wide and the grid is the same at the three rates.
    EXPECT_EQ(s->fft_size, rate / 48000 * 4096);
    EXPECT_DOUBLE_EQ(s->grid_hz, kGridHz);
    EXPECT_EQ(s->taper.size(), 65u);
  }
}

// The first skimmer makes the plans this rate needs and is gone before the count is read, so the
// plans must outlive it. The later ones differ only in their centre, which leaves the transform
// sizes alone.
TEST(Skimmer, RebuildingPlansNoTransformAgain) {
  { Result<Skimmer> warm = skimmer_new(96000, 14100000, 14060000, 14140000, scp_store_new()); }
  const std::size_t plans = fft_plans_made();
  for (uint64_t centre : {14100000u, 14100500u, 14101000u}) {
    Result<Skimmer> s = skimmer_new(96000, centre, 14060000, 14140000, scp_store_new());
    ASSERT_TRUE(s);
  }
  EXPECT_EQ(fft_plans_made(), plans);
}

TEST(Skimmer, ExtremeCentresAndEdgesSaturateInsteadOfOverflowing) {
  const uint64_t top = std::numeric_limits<uint64_t>::max();
  // In unsigned arithmetic, an edge 80640 Hz below a centre of 1 would wrap around to a huge
  // number, and one above top would wrap to a small one. The last case puts the segment far below
  // the centre.
  for (auto [centre, lo, hi] : {std::tuple<uint64_t, uint64_t, uint64_t>{1, 1000000, 1200000},
                                {top, top - 200000, top},
                                {top - 1000, 1000000, 1200000}}) {
    Result<Skimmer> s = skimmer_new(192000, centre, lo, hi, scp_store_new());
    ASSERT_TRUE(s);
    EXPECT_LE(s->view_bins.size(), s->fft_size + 1);
    const Skimmed run = skim(*s, test::iq_band({}, 192000, 0, 1.0));
    (void)run;
  }
}

}  // namespace
}  // namespace zuv
