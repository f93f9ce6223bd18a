// The windows connected to the bridge and the events each one listens to. Plain code (no sockets):
// a Peer is anything that can take a finished text frame; the bridge's socket sessions are Peers.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zuv::shell {

// The five window labels; nothing else may connect.
bool is_window_label(std::string_view label);

// Event names: non-empty, at most 128 characters of ASCII letters, digits, '-', '/', ':', '_'.
bool is_event_name(std::string_view name);

class Peer {
 public:
  explicit Peer(std::string label) : label_(std::move(label)) {}
  virtual ~Peer() = default;
  const std::string& label() const { return label_; }

  // Thread-safe; queues one text frame for the window.
  virtual void send(std::shared_ptr<const std::string> frame) = 0;

  void listen(std::string_view event);
  void unlisten(std::string_view event);
  bool listens(std::string_view event) const;

 private:
  const std::string label_;
  mutable std::mutex m_;
  std::set<std::string, std::less<>> events_;
};

class Hub {
 public:
  void add(std::shared_ptr<Peer> peer);
  void remove(const Peer* peer);
  bool has_label(std::string_view label) const;
  std::vector<std::string> labels() const;

  // Sends {"op":"event","event":..,"id":..,["target":..,]"payload":..} to every window that listens
  // to `event` (only windows labelled `target` when it is not empty). `payload_json` must be one
  // JSON value. Returns the number of windows reached.
  size_t publish(std::string_view event, std::string_view target, std::string_view payload_json);

 private:
  mutable std::shared_mutex m_;
  std::vector<std::shared_ptr<Peer>> peers_;
  std::atomic<uint64_t> next_id_{1};
};

// The wire frames the back end sends.
std::string reply_ok_frame(int64_t id, std::string_view ok_json);
std::string reply_err_frame(int64_t id, std::string_view error);

}  // namespace zuv::shell
