/*
 * Scores calls by the votes heard on a signal and picks the one that best explains a heard word.
 * choose_call turns the votes into raw scores, ranks only the heard word and its variants by score
 * times list weight, and then applies thresholds that depend on the best call's listing. A
 * Membership object serves one decision and remembers its list lookups, so the store is asked once
 * per call text.
 */
#include "skim/call_chooser.h"

#include <algorithm>
#include <limits>

#include "skim/call_words.h"

namespace zuv {
namespace {

enum class Listing { Scp, Known, None };

// Membership answers memoised for one decision: the same calls are asked about several times.
class Membership {
 public:
  explicit Membership(const ScpStore& store) : store_(store) {}
  // The SCP list is asked first, so a call in both lists counts as Scp.
  Listing of(const std::string& call) {
    if (const auto it = memo_.find(call); it != memo_.end()) return it->second;
    const Listing l = scp_contains(store_, call)     ? Listing::Scp
                      : known_contains(store_, call) ? Listing::Known
                                                     : Listing::None;
    memo_.emplace(call, l);
    return l;
  }
  float weight(const std::string& call) {
    switch (of(call)) {
      case Listing::Scp: return 1.0f;
      case Listing::Known: return 0.8f;
      default: return 0.5f;
    }
  }
  // The raw score a call needs before it can be sure. Infinity keeps an unlisted call below the
  // bar at any score, so choose_call offers it only as unsure.
  float required(const std::string& call) {
    switch (of(call)) {
      case Listing::Scp: return 1.0f;
      case Listing::Known: return 1.5f;
      default: return std::numeric_limits<float>::infinity();
    }
  }

 private:
  const ScpStore& store_;
  std::map<std::string, Listing, std::less<>> memo_;
};

void rank(const CallScores& scores, std::vector<ScoredCall>& ranking, Membership& m, const std::string& call) {
  const auto it = scores.find(call);
  if (it == scores.end() || !(it->second > 0.0f)) return;
  // The heard word may turn up again among the variants; ranked twice, it would be its own rival
  // in the factor-of-two test.
  for (const ScoredCall& r : ranking)
    if (r.call == call) return;
  ranking.push_back(ScoredCall{call, it->second, it->second * m.weight(call)});
}

std::optional<std::pair<std::string, float>> best_of(const CallScores& scores, Membership& m) {
  std::optional<std::pair<std::string, float>> best;
  float best_product = 0.0f;
  for (const auto& [call, raw] : scores) {
    const float product = raw * m.weight(call);
    // The product decides but the raw score is returned: raw 2.0 unlisted (1.0) loses to raw 1.5
    // in the known list (1.2), and the answer then carries 1.5.
    if (!best || product > best_product || (product == best_product && call <= best->first)) {
      best = {call, raw};
      best_product = product;
    }
  }
  return best;
}

}  // namespace

float membership_weight(const ScpStore& store, const std::string& call) {
  Membership m(store);
  return m.weight(call);
}

void call_vote_weight(const CallScores& scores, std::vector<ScoredCall>& ranking, const ScpStore& store,
                      const std::string& call) {
  Membership m(store);
  rank(scores, ranking, m, call);
}

std::optional<std::pair<std::string, float>> best_candidate(const CallScores& scores, const ScpStore& store) {
  Membership m(store);
  return best_of(scores, m);
}

std::optional<ChosenCall> choose_call(const ScpStore& store, CallfixCache& cache, const std::string& heard,
                                      const std::vector<std::string>& votes) {
  Membership m(store);
  std::map<std::string, int, std::less<>> counts;
  for (const std::string& v : votes) ++counts[v];

  CallScores scores;
  for (const auto& [v, n] : counts) {
    if (m.of(v) != Listing::None) {
      scores[v] += static_cast<float>(n);
      continue;
    }
    if (is_call_shape(v)) scores[v] += static_cast<float>(n);
    for (const CallVariant& var : callfix_candidates(cache, store, v)) scores[var.call] += var.weight;
  }

  std::vector<ScoredCall> ranking;
  rank(scores, ranking, m, heard);
  // Only the heard word and its variants can be chosen; the scores of other calls matter later,
  // through best_of.
  for (const CallVariant& var : callfix_candidates(cache, store, heard)) rank(scores, ranking, m, var.call);
  std::stable_sort(ranking.begin(), ranking.end(), [](const ScoredCall& a, const ScoredCall& b) {
    if (a.weighted != b.weighted) return a.weighted > b.weighted;
    return a.call < b.call;
  });
  if (ranking.empty()) return std::nullopt;
  const ScoredCall& best = ranking[0];
  // The leader needs at least twice the runner-up's weight: 2.0 against 1.0 goes on, 2.0 against
  // 1.2 is too close and gives no choice.
  if (ranking.size() > 1 && best.weighted < 2.0f * ranking[1].weighted) return std::nullopt;

  const float raw = best.score, wt = best.weighted, req = m.required(best.call);
  const auto exact_it = counts.find(best.call);
  // Votes that spell the best call exactly, without the weight it gained from corrected variants.
  const int exact = exact_it == counts.end() ? 0 : exact_it->second;
  const auto top = best_of(scores, m);
  const bool top_same = top && top->first == best.call;
  // A different call with a raw score of 3 or more dominates the signal, so one exact vote is then
  // not enough to be sure.
  const bool top_strong = top && top->first != best.call && top->second >= 3.0f;
  const Listing listing = m.of(best.call);

  if (raw >= req) {
    if (raw >= 2.0f || top_same) return ChosenCall{best.call, true};
    if (listing == Listing::Scp) {
      if (exact >= 2 || (exact == 1 && !top_strong)) return ChosenCall{best.call, true};
      if (wt >= 0.5f) return ChosenCall{best.call, false};
      return std::nullopt;
    }
    if (wt >= 0.5f) return ChosenCall{best.call, false};
    return std::nullopt;
  }
  if (wt < 0.5f) return std::nullopt;
  if (listing != Listing::None) return ChosenCall{best.call, false};
  // An unlisted call has no list to vouch for it, so its exact votes must reach the count
  // pattern_check gives.
  if (exact >= static_cast<int>(pattern_check(store, best.call))) return ChosenCall{best.call, false};
  return std::nullopt;
}

}  // namespace zuv

