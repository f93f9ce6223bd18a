// Spot announcements of a DX cluster ("DX de SPOTTER: FREQ CALL comment HHMMZ"), taken apart.
// A pure function of one line: no state, no failure other than "not a spot".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zuv {

struct ClusterSpot {
  std::string spotter;   // upper case, cut at its first "-" (may be empty)
  double freq_hz = 0;    // the line's kilohertz times 1000
  std::string call;      // upper case, 3 or more of A-Z, 0-9 and "/"
  std::string comment;   // the words between the call and the time, one space apart
  std::string utc;       // HHMM as it stands in the line
};

// Payload of "cluster:spot": spotter, freq_hz, call, comment, utc.
nlohmann::ordered_json cluster_spot_json(const ClusterSpot& spot);

// One received line (UTF-8, without its line ending) -> the spot it announces, if any.
std::optional<ClusterSpot> parse_cluster_spot(std::string_view line);

// Index of the last token that is 4 ASCII digits followed by "Z" or "z".
std::optional<std::size_t> find_spot_time_token(const std::vector<std::string_view>& tokens);

}  // namespace zuv
