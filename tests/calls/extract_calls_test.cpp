#include "skim/extract_calls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "runtime/process_settings.h"
#include "test_store.h"

namespace zuv {
namespace {

using namespace std::chrono_literals;
using testing::make_store;
using Calls = std::vector<std::string>;

const Instant t0 = Instant{} + 1000s;

// One signal as the multi-decoder drives it: text into the track, words into the collector, a pass.
struct Signal {
  explicit Signal(std::shared_ptr<ScpStore> s) : store(std::move(s)) {}
  std::shared_ptr<ScpStore> store;
  CallTrack track;
  CallfixCache cache;
  ExtractResult feed(const std::string& text, Instant now, bool finalising = false) {
    push_decoded_text(track.text, text);
    slot_update(track, text, 1, now);
    return extract_calls(*store, nullptr, cache, finalising, track, now);
  }
  ExtractResult finish(Instant now) { return extract_calls(*store, nullptr, cache, true, track, now); }
};

class Extract : public ::testing::Test {
 protected:
  void TearDown() override {
    SPOT_FILTER_ACCEPT_ALL = false;
    std::unique_lock g(OWN_CALLS.lock);
    OWN_CALLS.calls.clear();
  }
  Signal sig{make_store({"K1ABC", "W1AW", "DL1XYZ", "K1ABD"})};
};

void set_own(Calls calls) {
  std::unique_lock g(OWN_CALLS.lock);
  OWN_CALLS.calls = std::move(calls);
}

TEST_F(Extract, CqCallerBecomesTheCqStation) {
  const auto r = sig.feed("CQ TEST K1ABC K1ABC ", t0);
  ASSERT_TRUE(r.call);
  EXPECT_EQ(*r.call, "K1ABC");
  EXPECT_TRUE(r.sure);
  EXPECT_EQ(r.heard_as, "K1ABC");
  ASSERT_TRUE(sig.track.cq_call);
  EXPECT_EQ(sig.track.cq_call->call, "K1ABC");
}

TEST_F(Extract, CallingContexts) {
  for (const char* text : {"CQ K1ABC ", "CQ CQ K1ABC ", "TEST K1ABC ", "QRZ K1ABC ", "CONTEST K1ABC ",
                           "CQ DE K1ABC ", "K1ABC CQ ", "K1ABC UP ", "K1ABC TEST ", "K1ABC TST "}) {
    Signal s{sig.store};
    s.feed(text, t0);
    ASSERT_TRUE(s.track.cq_call) << text;
    EXPECT_EQ(s.track.cq_call->call, "K1ABC") << text;
  }
}

TEST_F(Extract, AStationBeforeAReportIsWithdrawnAtMostOncePer20s) {
  auto r = sig.feed("K1ABC 599 ", t0);
  EXPECT_FALSE(r.call);
  EXPECT_EQ(r.retracts, Calls{"K1ABC"});
  EXPECT_TRUE(sig.feed("001 ", t0 + 19s).retracts.empty());
  EXPECT_EQ(sig.feed("", t0 + 20s).retracts, Calls{"K1ABC"});
  for (const char* marker : {"5NN", "DE", "TU", "UR", "59"}) {
    Signal s{sig.store};
    EXPECT_EQ(s.feed(std::string("W1AW ") + marker + " ", t0).retracts, Calls{"W1AW"}) << marker;
  }
}

TEST_F(Extract, ATrailingCallWaitsForTheFinalisingPass) {
  EXPECT_FALSE(sig.feed("HELLO K1ABC ", t0).call);
  const auto r = sig.finish(t0 + 2s);
  ASSERT_TRUE(r.call);
  EXPECT_EQ(*r.call, "K1ABC");
  // Without a separator after it the word may still grow: never a candidate.
  Signal s{sig.store};
  EXPECT_FALSE(s.feed("HELLO K1ABC", t0).call);
  EXPECT_FALSE(s.finish(t0 + 2s).call);
  EXPECT_TRUE(s.feed(" ", t0 + 3s).call || s.finish(t0 + 5s).call);
}

// "K3LR DE UA3AGW 599 16 16": UA3AGW transmits, K3LR is the station he calls. Sent again and
// again, the numbers of one copy stand right before K3LR of the next; the "DE" after K3LR still
// makes it the other station, on whatever the decoder breaks the lines, also when the decoder
// starts in the middle of a copy.
TEST_F(Extract, AStationFollowedByDeIsNeverTheSignalsCall) {
  for (const char* gap : {" ", "\n"}) {
    for (const bool caller_known : {false, true}) {
      Signal s{make_store(caller_known ? Calls{"K3LR", "UA3AGW"} : Calls{"K3LR"})};
      Calls found;
      bool k3lr_withdrawn = false;
      Instant t = t0;
      s.feed("599 16 16", t);
      for (int copy = 0; copy < 4; ++copy) {
        const auto r = s.feed(gap, t);
        if (r.call) found.push_back(*r.call);
        for (const char* word : {"K3LR ", "DE ", "UA3AGW ", "599 ", "16 ", "16"}) {
          t += 1s;
          const auto r = s.feed(word, t);
          if (r.call) found.push_back(*r.call);
          k3lr_withdrawn |= std::find(r.retracts.begin(), r.retracts.end(), "K3LR") != r.retracts.end();
        }
      }
      const auto last = s.finish(t + 2s);
      if (last.call) found.push_back(*last.call);
      EXPECT_EQ(std::count(found.begin(), found.end(), "K3LR"), 0) << "gap " << int(gap[0]) << " known " << caller_known;
      EXPECT_TRUE(k3lr_withdrawn);
      if (caller_known) EXPECT_NE(std::count(found.begin(), found.end(), "UA3AGW"), 0);
    }
  }
}

TEST_F(Extract, AfterAMarkerOrFollowedTheCallIsTakenAtOnce) {
  for (const char* text : {"R K1ABC HELLO ", "TU K1ABC ", "DE K1ABC ", "599 K1ABC HELLO ", "001 K1ABC K ", "HELLO K1ABC HELLO "}) {
    Signal s{sig.store};
    const auto r = s.feed(text, t0);
    ASSERT_TRUE(r.call) << text;
    EXPECT_EQ(*r.call, "K1ABC") << text;
  }
}

// After a report or a number a call may be the sender signing or the next copy's called station:
// it waits for the word after it, or for the finalising pass.
TEST_F(Extract, AfterANumberTheCallWaitsForTheNextWord) {
  for (const char* text : {"599 K1ABC ", "001 K1ABC ", "5NN 59 K1ABC "}) {
    Signal s{sig.store};
    EXPECT_FALSE(s.feed(text, t0).call) << text;
    const auto r = s.finish(t0 + 2s);
    ASSERT_TRUE(r.call) << text;
    EXPECT_EQ(*r.call, "K1ABC") << text;
  }
}

TEST_F(Extract, WithACqStationOnlyItsCallIsChosen) {
  sig.feed("CQ TEST K1ABC K1ABC ", t0);
  const auto r = sig.feed("\nR W1AW W1AW DL1XYZ 599 ", t0 + 5s);
  EXPECT_TRUE(!r.call || *r.call == "K1ABC");
  EXPECT_EQ(r.retracts, (Calls{"DL1XYZ", "W1AW"}));
}

TEST_F(Extract, ANewCqStationWithdrawsTheCallsReturnedBefore) {
  auto r = sig.feed("R W1AW HELLO ", t0);
  ASSERT_TRUE(r.call);
  EXPECT_EQ(*r.call, "W1AW");
  r = sig.feed("\nCQ K1ABC K1ABC ", t0 + 1s);
  EXPECT_EQ(*r.call, "K1ABC");
  EXPECT_EQ(r.retracts, Calls{"W1AW"});
}

TEST_F(Extract, CqStationExpiresAfter60sAndTuRevivesIt) {
  sig.feed("CQ TEST K1ABC K1ABC ", t0);
  sig.feed(std::string(100, '-'), t0 + 30s);  // the CQ scrolls out of the text
  EXPECT_TRUE(sig.track.cq_call);
  sig.feed("-", t0 + 61s);
  EXPECT_FALSE(sig.track.cq_call);
  EXPECT_EQ(sig.track.last_cq_call, "K1ABC");
  sig.feed("\nTU K1ABC ", t0 + 70s);
  ASSERT_TRUE(sig.track.cq_call);
  EXPECT_EQ(sig.track.cq_call->seen, t0 + 70s);
}

TEST_F(Extract, OwnCallsAreNeverChosenAndNearOwnCallsNeedTwoCopies) {
  set_own({"W1AW", "K1ABD"});
  EXPECT_FALSE(sig.feed("CQ TEST W1AW W1AW ", t0).call);
  EXPECT_FALSE(validate_candidates(*sig.store, "K1ABC", "R K1ABC ", sig.cache, {"K1ABC"}));
  const auto v = validate_candidates(*sig.store, "K1ABC", "R K1ABC ", sig.cache, {"K1ABC", "K1ABC"});
  ASSERT_TRUE(v);
  EXPECT_EQ(v->call, "K1ABC");
  set_own({"DL1XYZ"});
  Signal s{sig.store};
  EXPECT_FALSE(s.feed("R DL/DL1XYZ/P ", t0).call);
}

TEST_F(Extract, AFirstWordCutByTheQueueIsNoCandidate) {
  std::string text = "K1ABC ";
  text += std::string(93, '-') + " R";
  ASSERT_EQ(text.size(), 101u);
  text = text.substr(1);  // "1ABC …": the queue starts inside a word
  Signal s{sig.store};
  s.track.text.clear();
  push_decoded_text(s.track.text, "K" + text);
  EXPECT_EQ(s.track.text.size(), 100u);
  EXPECT_FALSE(extract_calls(*s.store, nullptr, s.cache, true, s.track, t0).call);
}

TEST_F(Extract, UnlistedCallsAreSureOnlyWithTheAcceptAllSetting) {
  Signal s{make_store({"W1AW"})};
  auto r = s.feed("CQ K9XYZ K9XYZ ", t0);
  ASSERT_TRUE(r.call);
  EXPECT_EQ(*r.call, "K9XYZ");
  EXPECT_FALSE(r.sure);
  SPOT_FILTER_ACCEPT_ALL = true;
  Signal t{s.store};
  r = t.feed("CQ K9XYZ K9XYZ ", t0);
  ASSERT_TRUE(r.call);
  EXPECT_TRUE(r.sure);
}

TEST_F(Extract, TheTextQueueMayBeGivenApart) {
  DecodedText main_text;
  push_decoded_text(main_text, "CQ TEST K1ABC K1ABC ");
  const auto r = extract_calls(*sig.store, &main_text, sig.cache, false, sig.track, t0);
  ASSERT_TRUE(r.call);
  EXPECT_EQ(*r.call, "K1ABC");
  EXPECT_EQ(count_in_text("K1ABC k1abc K1ABC K1ABCD", "K1ABC"), 2u);
  EXPECT_TRUE(inside_longer_word("XK1ABC", "K1ABC"));
  EXPECT_FALSE(inside_longer_word("K1ABC K1AB", "K1ABC"));
}

}  // namespace
}  // namespace zuv

namespace zuv {
namespace {

// The multi-decoder and the skimmer extract calls on their own threads while the call store's lists
// are replaced underneath.
TEST(ExtractThreads, PassesRunWhileTheStoreIsReplaced) {
  auto store = testing::make_store({"K1ABC", "W1AW"}, {"DL1XYZ"});
  std::atomic<bool> stop{false};
  std::atomic<int> found{0};
  const auto decoder = [&] {
    std::vector<CallTrack> tracks;
    CallfixCache cache;
    Instant now = Instant{} + 1000s;
    while (!stop.load()) {
      now += 100ms;
      CallTrack& t = call_track_for(tracks, 1000.0f, now);
      const std::string text = "CQ TEST K1ABC K1ABC DL1XYB 599 ";
      push_decoded_text(t.text, text);
      slot_update(t, text, 0, now);
      if (extract_calls(*store, nullptr, cache, false, t, now).call) ++found;
    }
  };
  std::thread a(decoder), b(decoder);
  for (int i = 0; i < 300; ++i) {
    set_scp_calls(*store, i % 2 ? std::vector<std::string>{"K1ABC", "W1AW"} : std::vector<std::string>{"K1ABC"});
    set_known_calls(*store, i % 2 ? std::vector<std::string>{} : std::vector<std::string>{"DL1XYZ"});
    set_pattern_table(*store, parse_pattern_file("K1A@@\n"));
    std::this_thread::sleep_for(100us);
  }
  stop = true;
  a.join();
  b.join();
  EXPECT_GT(found.load(), 0);
}

}  // namespace
}  // namespace zuv

namespace zuv {
namespace {

using namespace std::chrono_literals;

// A full queue whose first word may have been cut: that word is no candidate, but it still gives
// the context of the words after it.
TEST(ExtractEdges, ACutFirstWordStillGivesContext) {
  auto store = testing::make_store({"K1ABC", "W1AW"});
  const Instant now = Instant{} + 1000s;
  std::string text = "CQ K1ABC ";
  text += std::string(100 - text.size(), '-');
  CallTrack track;
  push_decoded_text(track.text, text);
  ASSERT_EQ(track.text.size(), 100u);
  CallfixCache cache;
  const auto r = extract_calls(*store, nullptr, cache, false, track, now);
  ASSERT_TRUE(track.cq_call);
  EXPECT_EQ(track.cq_call->call, "K1ABC");
  ASSERT_TRUE(r.call);
  EXPECT_EQ(*r.call, "K1ABC");
}

// Returning a call as the signal's own clears its withdrawal, so the next report to it withdraws it
// again at once instead of 20 s later.
TEST(ExtractEdges, AReturnedCallCanBeWithdrawnAgainAtOnce) {
  auto store = testing::make_store({"K1ABC", "W1AW"});
  const Instant t0 = Instant{} + 1000s;
  CallTrack track;
  CallfixCache cache;
  const auto pass = [&](const std::string& text, Instant now) {
    push_decoded_text(track.text, text);
    slot_update(track, text, 1, now);
    return extract_calls(*store, nullptr, cache, false, track, now);
  };
  EXPECT_EQ(pass("K1ABC 599 ", t0).retracts, std::vector<std::string>{"K1ABC"});
  const auto r = pass("\nR K1ABC HELLO ", t0 + 5s);
  ASSERT_TRUE(r.call);
  EXPECT_EQ(*r.call, "K1ABC");
  EXPECT_TRUE(track.retracted.empty());
  EXPECT_EQ(pass("\nK1ABC 599 ", t0 + 6s).retracts, std::vector<std::string>{"K1ABC"});
}

}  // namespace
}  // namespace zuv

namespace zuv {
namespace {

using namespace std::chrono_literals;

// The word two before a call counts from another line only when that line holds nothing but CQ
// words; a word that is not call-like between "CQ" and the call keeps the CQ context.
TEST(ExtractEdges, ContextAcrossLinesAndBetweenCqAndTheCall) {
  auto store = testing::make_store({"K1ABC", "W1AW"});
  struct Case { const char* text; std::optional<std::string> cq; };
  const Case cases[] = {
      {"HELLO TEST K1ABC ", std::nullopt},   // "HELLO" before "TEST" on the same line
      {"HELLO\nTEST K1ABC ", "K1ABC"},       // a line of other words does not count
      {"CQ NA K1ABC ", "K1ABC"},             // "CQ", a word that is not call-like, the call
      {"CQ W1AW K1ABC ", "W1AW"},            // a call between: it is the one calling
      {"HELLO\nK1ABC ", std::nullopt},       // the word before lies on another line
  };
  for (const auto& c : cases) {
    CallTrack track;
    CallfixCache cache;
    push_decoded_text(track.text, c.text);
    (void)extract_calls(*store, nullptr, cache, true, track, Instant{} + 1000s);
    const std::optional<std::string> cq = track.cq_call ? std::optional(track.cq_call->call) : std::nullopt;
    EXPECT_EQ(cq, c.cq) << c.text;
  }
}

}  // namespace
}  // namespace zuv
