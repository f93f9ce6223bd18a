// The call store: the one object that answers quick questions about callsigns — is a call in the
// Super Check Partial list, is it a known active call, what does the call-pattern table say — and
// reports the SCP list's size, source and date.
//
// Each field has its own reader-writer lock, held only for one lookup, one copy or one swap, so the
// decoders' threads may read while a loader replaces a list underneath. Use the functions below;
// never touch a field without its lock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "scp/pattern_table.h"

namespace zuv {

struct ScpStore {
  mutable std::shared_mutex calls_lock;
  std::vector<std::string> calls;  // SCP list: byte order, unique, passes the line rule
  mutable std::shared_mutex source_lock;
  std::string source;  // "starter" or "file:" and the path as given
  mutable std::shared_mutex date_lock;
  std::string date;  // YYYY-MM-DD (UTC) of the loaded file, or empty
  mutable std::shared_mutex known_lock;
  std::vector<std::string> known;  // known active calls: byte order, unique, upper case
  mutable std::shared_mutex patterns_lock;
  std::optional<PatternTable> patterns;
};

struct ScpStatus {
  uint64_t count = 0;
  std::string source;
  std::string date;
  bool operator==(const ScpStatus&) const = default;
};

// A store filled from the built-in starter list (logs "scp: loaded starter list").
std::shared_ptr<ScpStore> scp_store_new();

// True when the call, trimmed and ASCII-upper-cased, is an entry of the SCP list.
bool scp_contains(const ScpStore& store, std::string_view call);
// True when the text, unchanged, is an entry of the known-calls list.
bool known_contains(const ScpStore& store, std::string_view call);
// Copies a call outside both lists needs: 2 without a pattern table, else the table's answer.
uint32_t pattern_check(const ScpStore& store, std::string_view call);
// Calls beginning with the query (byte order), then those containing it later; at most max.
std::vector<std::string> scp_search_calls(const ScpStore& store, std::string_view query, size_t max);
ScpStatus scp_status_snapshot(const ScpStore& store);
size_t known_count(const ScpStore& store);

// Writers. Lists are stored as given: callers hand them sorted by byte value and unique.
void set_known_calls(ScpStore& store, std::vector<std::string> calls);
void set_pattern_table(ScpStore& store, PatternTable table);
void set_scp_calls(ScpStore& store, std::vector<std::string> calls);
void set_scp_source(ScpStore& store, std::string source);
void set_scp_date(ScpStore& store, std::string date);

}  // namespace zuv
