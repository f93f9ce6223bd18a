/*
 * Keeps a capped list of connections and chooses which one gives way when a new one arrives at the
 * cap.
 */
#include "shell/pending_connections.h"

#include <algorithm>

namespace zuv::shell {

std::shared_ptr<PendingConnections::Entry> PendingConnections::add(std::function<void()> close) {
  auto entry = std::make_shared<Entry>();
  entry->close = std::move(close);
  std::shared_ptr<Entry> victim;
  {
    std::lock_guard lock(m_);
    if (entries_.size() >= cap_ && !entries_.empty()) {
      auto it = std::find_if(entries_.begin(), entries_.end(), [](const auto& e) { return e->waiting.load(); });
      if (it == entries_.end()) it = entries_.begin();
      victim = std::move(*it);
      entries_.erase(it);
    }
    entries_.push_back(entry);
  }
  // Runs after m_ is released, so a close that leads to remove() cannot deadlock.
  if (victim) victim->close();
  return entry;
}

void PendingConnections::remove(const Entry* entry) {
  std::lock_guard lock(m_);
  // Finds nothing for an entry that add already evicted.
  entries_.remove_if([entry](const auto& e) { return e.get() == entry; });
}

size_t PendingConnections::size() const {
  std::lock_guard lock(m_);
  return entries_.size();
}

}  // namespace zuv::shell
