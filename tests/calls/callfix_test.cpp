#include "callfix/callfix.h"

#include <gtest/gtest.h>

#include <bit>

#include <fmt/format.h>

#include "test_store.h"

namespace zuv {
namespace {

using testing::make_store;

float weight_of(const std::vector<CallVariant>& vs, const std::string& call) {
  for (const auto& v : vs)
    if (v.call == call) return v.weight;
  return -1.0f;
}

TEST(Ita2, CodesAndShiftCounterparts) {
  EXPECT_EQ(std::popcount(unsigned(ita2_code('C') ^ ita2_code('K'))), 1);
  EXPECT_EQ(std::popcount(unsigned(ita2_code('C') ^ ita2_code('F'))), 2);
  EXPECT_EQ(std::popcount(unsigned(ita2_code('A') ^ ita2_code('B'))), 3);
  EXPECT_EQ(ita2_code('1'), ita2_code('Q'));
  EXPECT_EQ(ita2_code('0'), ita2_code('P'));
  EXPECT_EQ(ita2_code('/'), -1);
  EXPECT_EQ(shift_run("QWE"), "123");
  EXPECT_EQ(shift_run("90"), "OP");
  EXPECT_EQ(shift_run("QA"), std::nullopt);
}

TEST(Callfix, FindsListedCallsWithTheWeightOfEachDamage) {
  auto store = make_store({"K1ABC", "K12AB", "W1AW"}, {"DL1XYZ"});
  struct Case { const char* heard; const char* want; float weight; };
  const Case cases[] = {
      {"K1ABK", "K1ABC", 0.6f},          // one bit of the code flipped
      {"K1ABF", "K1ABC", 0.25f},         // two bits
      {"K1BBC", "K1ABC", 0.12f},         // three bits
      {"KQABC", "K1ABC", 0.6f},          // lost FIGS shift on one character
      {"KQWAB", "K12AB", 0.6f},          // a run of two in the wrong shift
      {"K1/BC", "K1ABC", 0.12f},         // replaced character outside the alphabet
      {"K1AC", "K1ABC", 0.35f},          // dropped character
      {"K1ABXC", "K1ABC", 0.5f},         // extra character
      {"K1ABCX", "K1ABC", 0.25f},        // extra last letter of the suffix
      {"CQK1ABCTEST", "K1ABC", 0.5f},    // run together with the words around it
      {"DEK1ABC", "K1ABC", 0.5f},
      {"DL1XYB", "DL1XYZ", 0.6f},        // known calls count as listed
  };
  for (const auto& c : cases) {
    CallfixCache cache;
    EXPECT_FLOAT_EQ(weight_of(callfix_candidates(cache, *store, c.heard), c.want), c.weight) << c.heard;
  }
}

TEST(Callfix, ListsOnlyListedVariantsInByteOrder) {
  auto store = make_store({"K1ABC", "K1ABD", "K1AB", "K1"});
  CallfixCache cache;
  const auto vs = callfix_candidates(cache, *store, "K1ABC");
  ASSERT_EQ(vs.size(), 2u);  // never the call itself, never 2 characters
  EXPECT_EQ(vs[0].call, "K1AB");
  EXPECT_EQ(vs[1].call, "K1ABD");
  EXPECT_FLOAT_EQ(vs[0].weight, 0.25f);  // the suffix's last letter dropped
  EXPECT_TRUE(callfix_candidates(cache, *store, "ZZ9ZZ").empty());
}

TEST(Callfix, CacheHoldsAtMost1024Calls) {
  auto store = make_store({"K1ABC"});
  CallfixCache cache;
  const auto first = callfix_candidates(cache, *store, "K1ABK");
  for (int i = 0; i < 1023; ++i) (void)callfix_candidates(cache, *store, fmt::format("X{}", i));
  EXPECT_EQ(cache.entries.size(), 1024u);
  EXPECT_EQ(callfix_candidates(cache, *store, "K1ABK"), first);  // a hit: nothing cleared
  EXPECT_EQ(cache.entries.size(), 1024u);
  (void)callfix_candidates(cache, *store, "NEWCALL");  // the 1025th distinct call
  EXPECT_EQ(cache.entries.size(), 1u);
  // A cached list stays as it was computed, even when the lists change underneath.
  set_scp_calls(*store, {});
  EXPECT_EQ(callfix_candidates(cache, *store, "NEWCALL"), std::vector<CallVariant>{});
  EXPECT_TRUE(callfix_candidates(cache, *store, "K1ABK").empty());  // computed again after the clear
}

}  // namespace
}  // namespace zuv
