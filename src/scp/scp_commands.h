// The work of the SCP commands, as the dispatcher calls it: each answers the reply's JSON or one
// error text. None of them sends an event.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "scp/scp_store.h"

namespace zuv {

nlohmann::ordered_json scp_status_json(const ScpStatus& status);

// scp_search {query, max}: array of calls; max is limited to 50.
Result<nlohmann::ordered_json> scp_search(const ScpStore& store, std::string_view query, uint64_t max);
// scp_status: {"count","source","date"}.
Result<nlohmann::ordered_json> scp_status(const ScpStore& store);
// scp_contains_any {calls}: the first listed call, ASCII-upper-cased, else "".
Result<nlohmann::ordered_json> scp_contains_any(const ScpStore& store,
                                                const std::vector<std::string>& calls);
// scp_load_file {path}: blocking (run on the blocking pool); the status after the load, or
// "scp load {path}: {cause}".
Result<nlohmann::ordered_json> scp_load_file(ScpStore& store, const std::string& path);

}  // namespace zuv
