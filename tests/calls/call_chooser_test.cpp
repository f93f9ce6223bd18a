#include "skim/call_chooser.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "test_store.h"

namespace zuv {
namespace {

using testing::make_store;
using Votes = std::vector<std::string>;

std::optional<ChosenCall> choose(const ScpStore& store, const std::string& heard, const Votes& votes) {
  CallfixCache cache;
  return choose_call(store, cache, heard, votes);
}

TEST(CallChooser, ScpCallHeardOnceIsSureUnlessAnotherListedCallIsStronger) {
  auto store = make_store({"K1ABC", "W1AW"});
  EXPECT_EQ(choose(*store, "K1ABC", {"K1ABC"}), (ChosenCall{"K1ABC", true}));
  EXPECT_EQ(choose(*store, "K1ABC", {"K1ABC", "W1AW", "W1AW", "W1AW"}), (ChosenCall{"K1ABC", false}));
  EXPECT_EQ(choose(*store, "K1ABC", {"K1ABC", "W1AW", "W1AW"}), (ChosenCall{"K1ABC", true}));
  EXPECT_EQ(choose(*store, "K1ABC", {"K1ABC", "K1ABC", "W1AW", "W1AW", "W1AW"}), (ChosenCall{"K1ABC", true}));
}

TEST(CallChooser, KnownOnlyCallHeardOnceIsUnsure) {
  auto store = make_store({"W1AW"}, {"K1ABC"});
  EXPECT_EQ(choose(*store, "K1ABC", {"K1ABC"}), (ChosenCall{"K1ABC", false}));
  EXPECT_EQ(choose(*store, "K1ABC", {"K1ABC", "K1ABC"}), (ChosenCall{"K1ABC", true}));
}

TEST(CallChooser, UnlistedCallNeedsThePatternsCopiesAndIsNeverSure) {
  auto store = make_store({"W1AW"});
  set_pattern_table(*store, parse_pattern_file("K9X@@\n"));  // demands 3 copies
  EXPECT_EQ(choose(*store, "K9XYZ", {"K9XYZ", "K9XYZ"}), std::nullopt);
  EXPECT_EQ(choose(*store, "K9XYZ", {"K9XYZ", "K9XYZ", "K9XYZ"}), (ChosenCall{"K9XYZ", false}));
  EXPECT_EQ(choose(*store, "K9XYZ", Votes(6, "K9XYZ")), (ChosenCall{"K9XYZ", false}));
}

TEST(CallChooser, TwiceTheRunnerUpsWeightedScoreIsNeeded) {
  // Ranked: K1ABC (1.0) and its listed variant K1ABCD, whose score comes from an unlisted vote.
  auto store = make_store({"K1ABC", "K1ABCD"});
  // K1ABCDX loses its last letter (0.5): 1.0 against 0.5 passes.
  EXPECT_EQ(choose(*store, "K1ABC", {"K1ABC", "K1ABCDX"}), (ChosenCall{"K1ABC", true}));
  // KQABCD has its 1 in the letters shift (0.6): 1.0 against 0.6 fails.
  EXPECT_EQ(choose(*store, "K1ABC", {"K1ABC", "KQABCD"}), std::nullopt);
}

TEST(CallChooser, WordsOutsideTheListsCountOnlyThroughListedVariants) {
  auto store = make_store({"K1ABC"});
  EXPECT_EQ(choose(*store, "K1ABCXYZ", {"K1ABCXYZ"}), std::nullopt);  // not call-shaped, no listed variant
  // Not call-shaped, one extra character away from a listed call: the variant is chosen, unsure.
  EXPECT_EQ(choose(*store, "K1ABC1", {"K1ABC1"}), (ChosenCall{"K1ABC", false}));
  // Call-shaped and unlisted: it ranks beside its listed variant and neither is twice the other.
  EXPECT_EQ(choose(*store, "K1ABK", {"K1ABK"}), std::nullopt);
  // A damaged copy adds to the listed call's score.
  EXPECT_EQ(choose(*store, "K1ABK", {"K1ABC", "K1ABK"}), (ChosenCall{"K1ABC", true}));
  // The same damaged form copied three times stands on its own, unsure.
  EXPECT_EQ(choose(*store, "K1ABK", {"K1ABK", "K1ABK", "K1ABK"}), (ChosenCall{"K1ABK", false}));
}

TEST(CallChooser, ResultDoesNotDependOnTheOrderOfVotes) {
  auto store = make_store({"K1ABC", "K1ABD", "W1AW"});
  Votes votes{"K1ABC", "K1ABD", "K1ABD", "K1ABK", "W1AW", "K1ABC", "K1ABC", "K1ABC"};
  const auto first = choose(*store, "K1ABC", votes);
  std::sort(votes.begin(), votes.end());
  do {
    EXPECT_EQ(choose(*store, "K1ABC", votes), first);
  } while (std::next_permutation(votes.begin(), votes.begin() + 4));
}

TEST(CallChooser, BestCandidateBreaksTiesByText) {
  auto store = make_store({"K1ABC", "K1ABD"}, {"K1ABE"});
  EXPECT_EQ(best_candidate({}, *store), std::nullopt);
  const CallScores scores{{"K1ABD", 1.0f}, {"K1ABC", 1.0f}, {"K1ABE", 1.25f}, {"K9ZZZ", 1.9f}};
  EXPECT_EQ(best_candidate(scores, *store), (std::pair<std::string, float>{"K1ABC", 1.0f}));
  std::vector<ScoredCall> ranking;
  call_vote_weight(scores, ranking, *store, "K1ABE");
  call_vote_weight(scores, ranking, *store, "K1ABE");
  call_vote_weight(scores, ranking, *store, "NOPE1");
  ASSERT_EQ(ranking.size(), 1u);
  EXPECT_FLOAT_EQ(ranking[0].weighted, 1.0f);
}

}  // namespace
}  // namespace zuv
