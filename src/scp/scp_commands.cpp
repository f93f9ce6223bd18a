/*
 * Turns lookups in the call store into the JSON replies of the SCP commands. The queries read the
 * store through its locking functions and have no failure of their own; loading runs the blocking
 * file task first and then answers with a status read anew from the store, or with the task's
 * error text.
 */
#include "scp/scp_commands.h"

#include <algorithm>

#include <fmt/format.h>

#include "scp/scp_file.h"

namespace zuv {

nlohmann::ordered_json scp_status_json(const ScpStatus& status) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["count"] = status.count;
  j["source"] = status.source;
  j["date"] = status.date;
  return j;
}

Result<nlohmann::ordered_json> scp_search(const ScpStore& store, std::string_view query, uint64_t max) {
  // Clamped while still 64 bits wide, so the cast cannot cut the number: a max of 1000 gives 50,
  // and 0 gives an empty array.
  const auto limit = static_cast<size_t>(std::min<uint64_t>(max, 50));
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (std::string& call : scp_search_calls(store, query, limit)) out.push_back(std::move(call));
  return out;
}

Result<nlohmann::ordered_json> scp_status(const ScpStore& store) {
  return scp_status_json(scp_status_snapshot(store));
}

Result<nlohmann::ordered_json> scp_contains_any(const ScpStore& store,
                                                const std::vector<std::string>& calls) {
  for (const std::string& call : calls) {
    if (!scp_contains(store, call)) continue;
    // scp_contains upper-cases a copy of its own, so the reply has to do it again.
    std::string upper = call;
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return nlohmann::ordered_json(upper);
  }
  return nlohmann::ordered_json("");
}

Result<nlohmann::ordered_json> scp_load_file(ScpStore& store, const std::string& path) {
  Status loaded = scp_load_file_task(store, path);
  if (!loaded) return fail(fmt::format("scp load {}: {}", path, loaded.error()));
  return scp_status_json(scp_status_snapshot(store));
}

}  // namespace zuv
