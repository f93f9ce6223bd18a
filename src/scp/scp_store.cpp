/*
 * Answers questions about callsigns from lists that loaders may replace while other threads read
 * them. Lookups take a field's shared lock and search by halves, so they depend on the sorted
 * order of the lists handed to the setters. Every setter goes through replace_locked, which needs
 * the exclusive lock just for a swap.
 */
#include "scp/scp_store.h"

#include <algorithm>
#include <mutex>

#include <spdlog/spdlog.h>

#include "common/unicode_space.h"
#include "scp/scp_line.h"
#include "scp/starter_list.h"

namespace zuv {
namespace {

// lower_bound gives the first entry not below key, so the equality test decides. In an unsorted
// list it could miss an entry that is there.
bool sorted_contains(const std::vector<std::string>& list, std::string_view key) {
  const auto it = std::lower_bound(list.begin(), list.end(), key,
                                   [](const std::string& e, std::string_view k) { return e < k; });
  return it != list.end() && *it == key;
}

// Swaps under the write lock and lets the old value die after the lock is released.
template <class T>
void replace_locked(std::shared_mutex& lock, T& field, T value) {
  {
    std::unique_lock guard(lock);
    std::swap(field, value);
  }
}

}  // namespace

std::shared_ptr<ScpStore> scp_store_new() {
  // Filled without locks, since no other thread can reach the store before it is returned. The
  // date stays empty.
  auto store = std::make_shared<ScpStore>();
  store->calls = parse_scp_text(starter_list_text());
  store->source = "starter";
  spdlog::info("scp: loaded starter list count={}", store->calls.size());
  return store;
}

bool scp_contains(const ScpStore& store, std::string_view call) {
  const std::string_view trimmed = trim_unicode(call);
  // The key is built before the lock is taken, which keeps the time under the lock to the search
  // itself.
  std::string key(trimmed);
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  std::shared_lock guard(store.calls_lock);
  return sorted_contains(store.calls, key);
}

bool known_contains(const ScpStore& store, std::string_view call) {
  std::shared_lock guard(store.known_lock);
  return sorted_contains(store.known, call);
}

uint32_t pattern_check(const ScpStore& store, std::string_view call) {
  std::shared_lock guard(store.patterns_lock);
  // No table at all gives 2, while a table without a matching pattern gives 4 from the lookup.
  if (!store.patterns) return 2;
  return pattern_table_lookup(*store.patterns, call);
}

std::vector<std::string> scp_search_calls(const ScpStore& store, std::string_view query, size_t max) {
  std::string q(trim_unicode(query));
  for (char& c : q)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  std::vector<std::string> out;
  // This also stops the empty query, with which every call begins.
  if (q.size() < 2) return out;
  std::shared_lock guard(store.calls_lock);
  out.reserve(std::min(max, store.calls.size()));
  // The loops below add a call first and test the size afterwards, so without this line a max of 0
  // could still give one call.
  if (max == 0) return out;
  const auto& calls = store.calls;
  // Sorted order puts all calls with this prefix side by side, so the loop can stop at the first
  // one without it.
  auto it = std::lower_bound(calls.begin(), calls.end(), q);
  for (; it != calls.end() && it->starts_with(q); ++it) {
    out.push_back(*it);
    if (out.size() >= max) return out;
  }
  // The second pass walks the whole list for later matches. With the query "1A", K1ABC is found
  // here, while 1A0XYZ came from the first pass and is skipped.
  for (const std::string& call : calls) {
    if (call.starts_with(q)) continue;
    if (call.find(q, 1) == std::string::npos) continue;
    out.push_back(call);
    if (out.size() >= max) return out;
  }
  return out;
}

ScpStatus scp_status_snapshot(const ScpStore& store) {
  // The three locks are held together so that no field changes during the copy. The setters take
  // one lock at a time, so this order cannot deadlock with them. A load between two of its setters
  // can still show its new list with the previous source.
  std::shared_lock calls_guard(store.calls_lock);
  std::shared_lock source_guard(store.source_lock);
  std::shared_lock date_guard(store.date_lock);
  ScpStatus status{store.calls.size(), store.source, store.date};
  date_guard.unlock();
  source_guard.unlock();
  calls_guard.unlock();
  return status;
}

size_t known_count(const ScpStore& store) {
  std::shared_lock guard(store.known_lock);
  return store.known.size();
}

void set_known_calls(ScpStore& store, std::vector<std::string> calls) {
  replace_locked(store.known_lock, store.known, std::move(calls));
}

void set_pattern_table(ScpStore& store, PatternTable table) {
  // Wrapped first because replace_locked takes one type for both the field and the value.
  std::optional<PatternTable> value(std::move(table));
  replace_locked(store.patterns_lock, store.patterns, std::move(value));
}

void set_scp_calls(ScpStore& store, std::vector<std::string> calls) {
  replace_locked(store.calls_lock, store.calls, std::move(calls));
}

void set_scp_source(ScpStore& store, std::string source) {
  replace_locked(store.source_lock, store.source, std::move(source));
}

void set_scp_date(ScpStore& store, std::string date) {
  replace_locked(store.date_lock, store.date, std::move(date));
}

}  // namespace zuv
