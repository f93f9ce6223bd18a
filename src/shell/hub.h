// The windows connected to the bridge and the events each one listens to. Plain code (no sockets):
// a Peer is anything that can take a finished text frame; the bridge's socket sessions are Peers.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zuv::shell {

// The five window labels; nothing else may connect.
bool is_window_label(std::string_view label);

// Event names: non-empty, at most 128 characters of ASCII letters, digits, '-', '/', ':', '_'.
bool is_event_name(std::string_view name);

// What the bridge holds for all windows together; the limits are in common/transfer_limits.h.
struct Traffic {
  // Frames waiting to be written to the windows. An event frame is counted once from its making
  // to its end, whatever number of windows it waits for; a reply while it waits.
  std::atomic<size_t> queued_bytes{0};
  std::atomic<size_t> request_bytes{0};  // requests read whose answer has not gone out yet
  std::atomic<bool> large_message{false};  // a window's message beyond a small one is being read
};

class Peer {
 public:
  explicit Peer(std::string label) : label_(std::move(label)) {}
  virtual ~Peer() = default;
  const std::string& label() const { return label_; }

  // Thread-safe; queues one event frame for the window. A window that does not read what it was
  // sent may miss events.
  virtual void send(std::shared_ptr<const std::string> frame) = 0;
  // Thread-safe; queues several event frames at once, in order (they may go out as one batch).
  virtual void send_all(std::vector<std::shared_ptr<const std::string>> frames) {
    for (auto& f : frames) send(std::move(f));
  }
  // Thread-safe; queues the reply to the request `id` (its JSON text). A reply is never dropped:
  // a window that cannot take it now gets a short error reply for that id instead.
  virtual void send_reply(std::string_view id, std::shared_ptr<const std::string> frame) {
    (void)id;
    send(std::move(frame));
  }

  // Requests of this window that wait for their answer. begin_request is false, and counts
  // nothing, when limits::kMaxRequestsInFlight wait already.
  bool begin_request(size_t bytes);
  void end_request(size_t bytes);
  size_t requests_in_flight() const { return requests_.load(std::memory_order_relaxed); }
  size_t request_bytes_in_flight() const { return request_bytes_.load(std::memory_order_relaxed); }

  // Thread-safe; from now on frames that wait for the window may go out together, as one message
  // holding a JSON array of them, in order (the window asked for it with op "batch").
  virtual void allow_batches() {}

  // False, and nothing changes, when the window listens to limits::kMaxEventsPerWindow names
  // already.
  bool listen(std::string_view event);
  void unlisten(std::string_view event);
  bool listens(std::string_view event) const;

 protected:
  // After end_request, on whatever thread answered.
  virtual void on_request_ended() {}

 private:
  const std::string label_;
  mutable std::mutex m_;
  std::set<std::string, std::less<>> events_;
  std::atomic<size_t> requests_{0};
  std::atomic<size_t> request_bytes_{0};
};

// One event to publish: its name and its payload as one JSON value.
struct EventText {
  std::string_view event;
  std::string_view payload_json;
};

class Hub {
 public:
  void add(std::shared_ptr<Peer> peer);
  void remove(const Peer* peer);
  bool has_label(std::string_view label) const;
  // Whether any window listens to `event` now.
  bool listened(std::string_view event) const;
  std::vector<std::string> labels() const;

  // Sends {"op":"event","event":..,"id":..,["target":..,]"payload":..} to every window that listens
  // to `event` (only windows labelled `target` when it is not empty). `payload_json` must be one
  // JSON value. Returns the number of windows reached.
  size_t publish(std::string_view event, std::string_view target, std::string_view payload_json);
  // Several events to every window, each to those that listen to it, queued for each window at
  // once and in order (one message for a window that takes batches).
  void publish_together(std::span<const EventText> events);

  Traffic traffic;

 private:
  std::shared_ptr<const std::string> event_frame(std::string_view event, std::string_view target,
                                                 std::string_view payload_json);

  mutable std::shared_mutex m_;
  std::vector<std::shared_ptr<Peer>> peers_;
  std::atomic<uint64_t> next_id_{1};
};

// The wire frames the back end sends; `id` is the request's id as the window wrote it.
std::string reply_ok_frame(std::string_view id, std::string_view ok_json);
// The same around a reply's own text, in its own memory when it has room for the frame's head
// (a large reply is not copied).
std::string reply_ok_frame(std::string_view id, std::string&& ok_json);
std::string reply_err_frame(std::string_view id, std::string_view error);

}  // namespace zuv::shell
