// The bridge's connections that are not a window's socket: page files, and upgrade requests being
// read. Any local process may open them without the token, so however many it opens they must
// never keep a window out: there are at most a fixed number, and beyond it the one that has waited
// longest for its next request is closed (else the oldest). Plain code (no sockets).
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

namespace zuv::shell {

class PendingConnections {
 public:
  struct Entry {
    std::function<void()> close;      // ends the connection; callable from any thread
    std::atomic<bool> waiting{true};  // waiting for a request (not being answered)
  };

  explicit PendingConnections(size_t cap) : cap_(cap) {}

  // Counts a new connection in; past the cap another one is closed (never the new one).
  std::shared_ptr<Entry> add(std::function<void()> close);
  // The connection ended, or became a window's socket (no longer closed to make room).
  void remove(const Entry* entry);
  size_t size() const;

 private:
  const size_t cap_;
  mutable std::mutex m_;
  std::list<std::shared_ptr<Entry>> entries_;  // oldest first
};

}  // namespace zuv::shell
