// Corrected forms of a heard call: the listed calls (SCP or known) that a typical RTTY copying error
// would turn into the heard text — a flipped bit of the five-bit code, a lost LTRS/FIGS shift, a
// dropped or an extra character, or words run together — each weighted by how plausible that is.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "scp/scp_store.h"

namespace zuv {

struct CallVariant {
  std::string call;
  float weight = 0.0f;
  bool operator==(const CallVariant&) const = default;
};

// A heard call's variants, per decoder; emptied whole when a miss finds it holding 1024 entries.
struct CallfixCache {
  std::unordered_map<std::string, std::vector<CallVariant>> entries;
};
inline constexpr size_t kCallfixCacheMax = 1024;

// The variants of call, sorted by call text in byte order; cached under call.
std::vector<CallVariant> callfix_candidates(CallfixCache& cache, const ScpStore& store,
                                            const std::string& call);

// The character on the same key in the other shift (Q<->1 … P<->0), if any.
std::optional<char> shift_counterpart(char c);
// The run with every character in the other shift; none when one has no counterpart.
std::optional<std::string> shift_run(std::string_view run);

// The five-bit ITA2 code of A-Z (letters shift) and 0-9 (figures shift); -1 for anything else.
int ita2_code(char c);

}  // namespace zuv
