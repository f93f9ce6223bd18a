// The call chooser: given one heard word and the call words recently heard on the same signal (the
// votes), decides which form is the station's call, or that none is good enough, and whether the
// choice is sure. Votes are weighed by membership of the SCP and known-calls lists; votes in
// neither list spread their weight over their corrected variants.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "callfix/callfix.h"
#include "scp/scp_store.h"

namespace zuv {

struct ScoredCall {
  std::string call;
  float score = 0.0f;     // raw score
  float weighted = 0.0f;  // raw score times membership weight
};

struct ChosenCall {
  std::string call;
  bool sure = false;
  bool operator==(const ChosenCall&) const = default;
};

// Call text -> raw score.
using CallScores = std::map<std::string, float>;

// Membership weight: 1.0 in the SCP list, else 0.8 in the known-calls list, else 0.5.
float membership_weight(const ScpStore& store, const std::string& call);

std::optional<ChosenCall> choose_call(const ScpStore& store, CallfixCache& cache, const std::string& heard,
                                      const std::vector<std::string>& votes);

// Appends {call, raw, weighted} when the call has a positive score and is not ranked yet.
void call_vote_weight(const CallScores& scores, std::vector<ScoredCall>& ranking, const ScpStore& store,
                      const std::string& call);

// The entry with the largest weighted score; of equal ones the smallest text. Empty: none.
std::optional<std::pair<std::string, float>> best_candidate(const CallScores& scores, const ScpStore& store);

}  // namespace zuv
