// The slot pass on hand-made spectrum frames: when it runs, what it keeps, drops and creates,
// and what it tells the windows.
#include <gtest/gtest.h>

#include <vector>

#include "dsp/multi_decoder/multi_decoder.h"
#include "events.h"
#include "runtime/process_settings.h"

namespace zuv {
namespace {

constexpr float kBin = 11.71875f;

std::vector<float> frame(const std::vector<std::pair<std::size_t, std::size_t>>& pairs, float db = -60.0f) {
  std::vector<float> s(2048, -100.0f);
  for (auto [a, b] : pairs) s[a] = s[b] = db;
  return s;
}

class Slots : public ::testing::Test {
 protected:
  test::DecoderEvents events;
  MultiDecoder d = multi_decoder_new(48000, events.sink(), scp_store_new());

  void SetUp() override { SIDEBAND_UPPER.store(false); }
  void TearDown() override { SIDEBAND_UPPER.store(false); }

  // Frames given until the next "multi:slots"; its count and the frames it took.
  std::pair<int, int> until_event(const std::vector<float>& f, int limit = 400) {
    const std::size_t before = events.named("multi:slots").size();
    for (int n = 1; n <= limit; ++n) {
      multi_decoder_update_slots(d, f, 4096);
      auto got = events.named("multi:slots");
      if (got.size() > before) return {got.back().get<int>(), n};
    }
    return {-1, limit};
  }
};

TEST_F(Slots, FirstPassComes140FramesAfterTheSeedThenEvery140) {
  const auto f = frame({{100, 115}, {300, 315}});
  EXPECT_EQ(until_event(f), std::make_pair(2, 141));  // the seed, then 140 averaged frames
  EXPECT_EQ(until_event(f), std::make_pair(2, 140));
  ASSERT_EQ(d.slots.size(), 2u);
  EXPECT_FLOAT_EQ(d.slots[0].mark_hz, 100 * kBin);  // DIGL: the lower tone is the mark
  EXPECT_FLOAT_EQ(d.slots[0].space_hz, 115 * kBin);
}

TEST_F(Slots, ANewFftSizeReseedsTheAverage) {
  for (int i = 0; i < 100; ++i) multi_decoder_update_slots(d, frame({{100, 115}}), 4096);
  // A frame of another length replaces the average outright and is not counted.
  std::vector<float> other(4096, -100.0f);
  other[600] = other[630] = -60.0f;  // 5.86 Hz bins: 30 bins are 176 Hz
  multi_decoder_update_slots(d, other, 8192);
  EXPECT_EQ(d.fft_size, 8192u);
  EXPECT_EQ(until_event(other), std::make_pair(1, 41));  // 99 frames were counted before
  ASSERT_EQ(d.slots.size(), 1u);
  EXPECT_FLOAT_EQ(d.slots[0].mark_hz, 600 * 48000.0f / 8192.0f);
}

TEST_F(Slots, ASidebandChangeEmptiesTheSlotsAtOnceAndSearchesAgain49FramesLater) {
  const auto f = frame({{100, 115}});
  ASSERT_EQ(until_event(f).first, 1);
  for (int i = 0; i < 20; ++i) multi_decoder_update_slots(d, f, 4096);
  SIDEBAND_UPPER.store(true);
  EXPECT_EQ(until_event(f), std::make_pair(0, 1));
  EXPECT_TRUE(d.slots.empty());
  EXPECT_EQ(until_event(f), std::make_pair(1, 49));
  // The average survived; the same tones now give the higher one as mark.
  EXPECT_FLOAT_EQ(d.slots[0].mark_hz, 115 * kBin);
}

TEST_F(Slots, SignalsGoneDropTheSlotsAndSilenceSaysNothing) {
  ASSERT_EQ(until_event(frame({{100, 115}})).first, 1);
  // The average needs a while to forget the tones; the pass that no longer finds them says 0.
  EXPECT_EQ(until_event(frame({})).first, 0);
  EXPECT_TRUE(d.slots.empty());
  const std::size_t before = events.all().size();
  for (int i = 0; i < 300; ++i) multi_decoder_update_slots(d, frame({}), 4096);
  EXPECT_EQ(events.all().size(), before);
}

TEST_F(Slots, NoMoreThan32Slots) {
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  for (std::size_t k = 0; k < 33; ++k) pairs.emplace_back(30 + 25 * k, 45 + 25 * k);
  EXPECT_EQ(until_event(frame(pairs)).first, 32);
}

TEST_F(Slots, ASlotStaysOnItsTonesWhileTheSignalIsWithin25Hz) {
  ASSERT_EQ(until_event(frame({{100, 115}})).first, 1);
  d.slots[0].last_call = "K1AR";  // marks this very slot
  // Two bins (23.4 Hz) away: the same slot, tones unchanged.
  EXPECT_EQ(until_event(frame({{102, 117}})).first, 1);
  EXPECT_EQ(d.slots[0].last_call, "K1AR");
  EXPECT_FLOAT_EQ(d.slots[0].mark_hz, 100 * kBin);
  // Three bins (35 Hz) from the slot's mark: a new slot on the new tones.
  EXPECT_EQ(until_event(frame({{103, 118}})).first, 1);
  EXPECT_FLOAT_EQ(d.slots[0].mark_hz, 103 * kBin);
  EXPECT_FALSE(d.slots[0].last_call.has_value());
}

TEST_F(Slots, TwoSlotsNearOnePairTheFirstKeepsIt) {
  ASSERT_EQ(until_event(frame({{100, 115}, {300, 315}})).first, 2);
  // Make the second slot sit 10 Hz from the first pair, as a drifted signal's old slot would.
  d.slots[1].mark_hz = 100 * kBin + 10.0f;
  d.slots[1].last_call = "SECOND";
  EXPECT_EQ(until_event(frame({{100, 115}})).first, 1);
  EXPECT_FALSE(d.slots[0].last_call.has_value());
  EXPECT_FLOAT_EQ(d.slots[0].mark_hz, 100 * kBin);
}

}  // namespace
}  // namespace zuv
