/*
 * Checks how decoded words are sorted into calls, reports, exchange words and CQ words, and how
 * two calls are compared. Most tests feed tables to functions that take nothing but the words. The
 * own-call test instead fills the process-wide OWN_CALLS under its lock and empties it at the end,
 * since an entry left behind would stay for later tests in the same process.
 */
#include "skim/call_words.h"

#include <gtest/gtest.h>

#include "runtime/process_settings.h"
#include "skim/normalise_call.h"

namespace zuv {
namespace {

TEST(NormaliseCall, KeepsTheLongestPartWithLettersAndDigits) {
  struct Case { const char* in; const char* want; };
  // "DL1AB/W1AW" gives its 5-character part over the later 4-character one; "abc" has no part with
  // a digit and comes back whole in upper case.
  const Case cases[] = {
      {"DL1AB/K1ABC", "K1ABC"}, {"k1abc", "K1ABC"},     {"k/w1aw/p", "W1AW"},
      {"K1ABC/DL1AB", "DL1AB"}, {"DL1AB/W1AW", "DL1AB"}, {"W1AW/DL1A", "DL1A"},  // equal lengths: the later
      {"abc", "ABC"},           {"", ""},                {"/", "/"},             {"K1ABC/", "K1ABC"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalise_call(c.in), c.want) << c.in;
}

TEST(CallWords, ShapesAndMarkers) {
  for (const char* w : {"K1ABC", "DL1AB", "3DA0RU", "9A1A", "4X1AB", "W1AW", "KH6LC", "VP2EAA"})
    EXPECT_TRUE(is_call_shape(w)) << w;
  for (const char* w : {"K12", "K1", "1ABC", "K1ABCDE", "K1ABC1", "ABC", "k1abc", "KK1ABCDE", "K123456A", "/K1A"})
    EXPECT_FALSE(is_call_shape(w)) << w;
  for (const char* w : {"599", "5NN", "TOO", "5N9", "T9N"}) {
    EXPECT_TRUE(is_report_form(w)) << w;
    EXPECT_TRUE(is_exchange_marker(w)) << w;
  }
  for (const char* w : {"DE", "TU", "UR", "59"}) EXPECT_TRUE(is_exchange_marker(w)) << w;
  for (const char* w : {"5NNN", "6NN", "R", "73", "CQ"}) EXPECT_FALSE(is_exchange_marker(w)) << w;
  for (const char* w : {"CQ", "QRZ", "TST", "CONTEST", "TE", "TEST", "TESTT"}) EXPECT_TRUE(is_cq_marker(w)) << w;
  for (const char* w : {"T", "TE1AB", "UP", "DE", "cq"}) EXPECT_FALSE(is_cq_marker(w)) << w;
  EXPECT_TRUE(is_call_like("5NN"));
  EXPECT_FALSE(is_call_like("K1ABCDEFG"));
  EXPECT_FALSE(is_call_like("k1abc"));
}

TEST(CallWords, SimilarCall) {
  struct Case { const char* a; const char* b; bool want; };
  // Argument order matters: "K1ABC" inside a longer second call matches, but "K1ABCD" against
  // "K1AB" does not, being two characters longer.
  const Case cases[] = {
      {"K1ABC", "K1ABC", true}, {"K1ABC", "K1ABD", true},  {"K1ABC", "K1AB", true},  {"K1AB", "K1ABC", true},
      {"K1A", "XK1AYZ", true},  {"K1ABC", "K1XYZ", false}, {"AB", "AB", true},       {"AB", "ABC", false},
      {"ABC", "ABD", false},    {"K1ABC", "K1ACB", false}, {"K1ABC", "K1ABCDE", true},  // contained
      {"K1ABCD", "K1AB", false},
  };
  for (const auto& c : cases) EXPECT_EQ(similar_call(c.a, c.b), c.want) << c.a << " " << c.b;
}

TEST(CallWords, OwnCallsCompareNormalForms) {
  {
    std::unique_lock g(OWN_CALLS.lock);
    // Stored as "K1ABC": "DL" and "P" hold no digit. The block then releases the lock before the
    // lookups.
    OWN_CALLS.calls = {normalise_call("DL/K1ABC/P")};
  }
  EXPECT_TRUE(is_own_call("K1ABC"));
  EXPECT_TRUE(is_own_call("k1abc/qrp"));
  EXPECT_FALSE(is_own_call("K1ABD"));
  std::unique_lock g(OWN_CALLS.lock);
  OWN_CALLS.calls.clear();
}

}  // namespace
}  // namespace zuv
