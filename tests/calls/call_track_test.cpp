#include "skim/call_track.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "runtime/process_settings.h"

namespace zuv {
namespace {

using namespace std::chrono_literals;

const Instant t0 = Instant{} + 1000s;

std::vector<std::string> calls_of(const CallTrack& t, int origin = -1) {
  std::vector<std::string> out;
  for (const auto& c : t.candidates)
    if (origin < 0 || c.origin == origin) out.push_back(c.call);
  return out;
}

TEST(CallTracks, NearestWithin40HzSharesATrackThatExpiresAfter600s) {
  std::vector<CallTrack> tracks;
  CallTrack& a = call_track_for(tracks, 1000.0f, t0);
  a.last_cq_call = "A";
  call_track_for(tracks, 1050.0f, t0).last_cq_call = "B";
  ASSERT_EQ(tracks.size(), 2u);
  CallTrack& near = call_track_for(tracks, 1030.0f, t0 + 1s);  // 30 Hz from A, 20 Hz from B
  EXPECT_EQ(near.last_cq_call, "B");
  EXPECT_EQ(near.freq_hz, 1030.0f);  // follows its latest user
  EXPECT_EQ(call_track_for(tracks, 1000.0f, t0 + 2s).last_cq_call, "A");  // 30 Hz away from B now
  EXPECT_EQ(tracks.size(), 2u);
  call_track_for(tracks, 1030.0f, t0 + 599s);
  // A was last touched at t0 + 2 s: 599.x s later it stays, 600 s later it goes.
  EXPECT_EQ(call_track_for(tracks, 3000.0f, t0 + 601s).last_cq_call, std::nullopt);
  EXPECT_EQ(tracks.size(), 3u);
  call_track_for(tracks, 3000.0f, t0 + 602s);
  EXPECT_EQ(tracks.size(), 2u);
}

TEST(WordCollector, RunsOfSimilarCallsBecomeCandidatesWhenADifferentWordEndsThem) {
  CallTrack t;
  slot_update(t, "K1ABC K1ABD ", 0, t0);
  EXPECT_TRUE(t.candidates.empty());
  EXPECT_EQ(t.run[0], (std::vector<std::string>{"K1ABC", "K1ABD"}));
  slot_update(t, "CQ ", 0, t0);
  EXPECT_EQ(calls_of(t), (std::vector<std::string>{"K1ABC", "K1ABD"}));
  for (const char* marker : {"DE", "TU", "UR", "59", "5NN"}) {
    CallTrack u;
    slot_update(u, fmt::format("W1AW {} K1ABC ", marker), 1, t0);
    EXPECT_TRUE(u.candidates.empty()) << marker;
    EXPECT_EQ(u.run[1], std::vector<std::string>{"K1ABC"}) << marker;  // the word after starts a run
  }
}

TEST(WordCollector, WordsAndRunsSpanBlocksAndLineEndsFlush) {
  CallTrack t;
  slot_update(t, "K1A", 1, t0);
  slot_update(t, "BC K1A", 1, t0);
  slot_update(t, "BC", 1, t0);
  EXPECT_EQ(t.run[1], std::vector<std::string>{"K1ABC"});
  slot_update(t, "\n", 1, t0);
  EXPECT_EQ(calls_of(t, 1), (std::vector<std::string>{"K1ABC", "K1ABC"}));
  EXPECT_TRUE(t.run[1].empty());
}

TEST(WordCollector, WordsThatNeverStartARun) {
  {
    std::unique_lock g(OWN_CALLS.lock);
    OWN_CALLS.calls = {"DL1XYZ"};
  }
  CallTrack t;
  slot_update(t, "5NN TOO 5N9 dl1xyz DL1XYZ k1abc K1ABCDEFG ABCDEFGHIJ1KLMNOPQRS\n", 0, t0);
  EXPECT_TRUE(t.candidates.empty());
  slot_update(t, "ABCDEFGHIJKLMNOPQRST", 0, t0);
  EXPECT_EQ(t.word[0], "ABCDEFGHIJKLMNOP");
  std::unique_lock g(OWN_CALLS.lock);
  OWN_CALLS.calls.clear();
}

TEST(WordCollector, ACallCopiedByBothDecodersWithin4sCountsOnce) {
  CallTrack t;
  slot_update(t, "K1ABC\n", 0, t0);
  slot_update(t, "K1ABC\n", 1, t0 + 3s);
  slot_update(t, "K1ABC\n", 0, t0 + 3s);  // same decoder again: counts
  EXPECT_EQ(calls_of(t), (std::vector<std::string>{"K1ABC", "K1ABC"}));
  slot_update(t, "K1ABC\n", 1, t0 + 9s);  // the other decoder's copy is older than 4 s
  EXPECT_EQ(calls_of(t).size(), 3u);
}

TEST(WordCollector, CandidatesAreBoundedByCountAndAge) {
  CallTrack t;
  for (int i = 0; i < 250; ++i) slot_update(t, "K1ABC\n", 0, t0);
  EXPECT_EQ(t.candidates.size(), 200u);
  slot_update(t, "W1AW\n", 0, t0 + 601s);
  EXPECT_EQ(calls_of(t), std::vector<std::string>{"W1AW"});
}

// A signal that repeats one call with no other word and no line end must not grow the run
// without end: the votes of every pass would grow with it.
TEST(WordCollector, AnEndlessRunOfOneCallStaysBounded) {
  CallTrack t;
  for (int i = 0; i < 1000; ++i) slot_update(t, "K1ABC ", 0, t0);
  EXPECT_LE(t.run[0].size(), 200u);
  EXPECT_LE(t.candidates.size(), 200u);
  EXPECT_GE(t.run[0].size() + t.candidates.size(), 200u);
}

TEST(DecodedText, KeepsTheLast100Characters) {
  DecodedText q;
  push_decoded_text(q, std::string(95, 'A'));
  push_decoded_text(q, "\xC3\x98" "BCDEFG\xFF");
  ASSERT_EQ(q.size(), 100u);
  EXPECT_EQ(q[92], U'\u00D8');
  EXPECT_EQ(q.back(), U'\uFFFD');
}

}  // namespace
}  // namespace zuv
