/*
 * Tracks connected windows as peers, sends events to those that listen and builds the JSON frames
 * for events and replies. publish and publish_together have event_frame write an event's text
 * once, and the receiving peers share it. The hub's lock covers the peer list and each peer's lock
 * its event names; where both are held, the hub's is taken first. Frames are sent after the hub's
 * lock is released.
 */
#include "shell/hub.h"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "common/transfer_limits.h"

namespace zuv::shell {

bool is_window_label(std::string_view label) {
  static constexpr std::array<std::string_view, 5> kLabels = {"main", "log", "settings", "cluster",
                                                              "bandmap"};
  return std::find(kLabels.begin(), kLabels.end(), label) != kLabels.end();
}

bool is_event_name(std::string_view name) {
  if (name.empty() || name.size() > 128) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// A failed exchange reloads n and the loop tests the limit again, so racing threads can't push the
// count past it. bytes is counted but not limited here. After false nothing was claimed, so
// end_request must not follow.
bool Peer::begin_request(size_t bytes) {
  size_t n = requests_.load(std::memory_order_relaxed);
  do {
    if (n >= limits::kMaxRequestsInFlight) return false;
  } while (!requests_.compare_exchange_weak(n, n + 1, std::memory_order_relaxed));
  request_bytes_.fetch_add(bytes, std::memory_order_relaxed);
  return true;
}

// Needs the same bytes as the matching begin_request, or the total drifts. The hook runs last,
// when the slot is already free.
void Peer::end_request(size_t bytes) {
  request_bytes_.fetch_sub(bytes, std::memory_order_relaxed);
  requests_.fetch_sub(1, std::memory_order_relaxed);
  on_request_ended();
}

bool Peer::listen(std::string_view event) {
  std::lock_guard lock(m_);
  // At the limit a new name is refused, but one already held still gets true.
  if (events_.size() >= limits::kMaxEventsPerWindow) return events_.find(event) != events_.end();
  events_.emplace(event);
  return true;
}

void Peer::unlisten(std::string_view event) {
  std::lock_guard lock(m_);
  if (auto it = events_.find(event); it != events_.end()) events_.erase(it);
}

bool Peer::listens(std::string_view event) const {
  std::lock_guard lock(m_);
  return events_.find(event) != events_.end();
}

void Hub::add(std::shared_ptr<Peer> peer) {
  std::unique_lock lock(m_);
  peers_.push_back(std::move(peer));
}

void Hub::remove(const Peer* peer) {
  std::unique_lock lock(m_);
  // Matched by address, not label: peers may share a label, and the others must stay.
  std::erase_if(peers_, [&](const auto& p) { return p.get() == peer; });
}

bool Hub::has_label(std::string_view label) const {
  std::shared_lock lock(m_);
  return std::any_of(peers_.begin(), peers_.end(), [&](const auto& p) { return p->label() == label; });
}

bool Hub::listened(std::string_view event) const {
  std::shared_lock lock(m_);
  return std::any_of(peers_.begin(), peers_.end(), [&](const auto& p) { return p->listens(event); });
}

std::vector<std::string> Hub::labels() const {
  std::shared_lock lock(m_);
  std::vector<std::string> out;
  for (const auto& p : peers_)
    if (std::find(out.begin(), out.end(), p->label()) == out.end()) out.push_back(p->label());
  return out;
}

// payload_json goes in unchecked, so it must be valid JSON and not empty. An empty target leaves
// the "target" field out.
std::shared_ptr<const std::string> Hub::event_frame(std::string_view event, std::string_view target,
                                                    std::string_view payload_json) {
  uint64_t id = next_id_.fetch_add(1, std::memory_order_relaxed);
  auto text = std::make_unique<std::string>();
  std::string* frame = text.get();
  frame->reserve(payload_json.size() + event.size() + 64);
  frame->append(R"({"op":"event","event":)");
  frame->append(nlohmann::json(std::string(event)).dump());
  frame->append(R"(,"id":)");
  frame->append(std::to_string(id));
  if (!target.empty()) {
    frame->append(R"(,"target":)");
    frame->append(nlohmann::json(std::string(target)).dump());
  }
  frame->append(R"(,"payload":)");
  frame->append(payload_json);
  frame->push_back('}');
  // Counted once for all the windows it waits for, until the last of them has written it.
  const size_t size = frame->size();
  traffic.queued_bytes.fetch_add(size, std::memory_order_relaxed);
  Traffic* t = &traffic;
  // Runs when the last holder lets go. It keeps a bare pointer, so traffic must outlive every
  // frame.
  return std::shared_ptr<const std::string>(text.release(), [t, size](const std::string* s) {
    t->queued_bytes.fetch_sub(size, std::memory_order_relaxed);
    delete s;
  });
}

size_t Hub::publish(std::string_view event, std::string_view target, std::string_view payload_json) {
  std::vector<std::shared_ptr<Peer>> to;
  {
    std::shared_lock lock(m_);
    for (const auto& p : peers_)
      if ((target.empty() || p->label() == target) && p->listens(event)) to.push_back(p);
  }
  if (to.empty()) return 0;
  std::shared_ptr<const std::string> frame = event_frame(event, target, payload_json);
  // The copies in to keep each peer alive even if remove drops it meanwhile.
  for (const auto& p : to) p->send(frame);
  return to.size();
}

void Hub::publish_together(std::span<const EventText> events) {
  std::vector<std::shared_ptr<Peer>> peers;
  {
    std::shared_lock lock(m_);
    peers = peers_;
  }
  // Each frame is written once, for all the windows that take it.
  std::vector<std::shared_ptr<const std::string>> frames(events.size());
  // One list per peer, in the order of events. Given A and B, a peer listening to both gets them
  // in one send_all; a peer listening only to B gets the same B frame alone.
  std::vector<std::vector<std::shared_ptr<const std::string>>> to(peers.size());
  for (size_t e = 0; e < events.size(); ++e)
    for (size_t p = 0; p < peers.size(); ++p) {
      if (!peers[p]->listens(events[e].event)) continue;
      if (!frames[e]) frames[e] = event_frame(events[e].event, {}, events[e].payload_json);
      to[p].push_back(frames[e]);
    }
  for (size_t p = 0; p < peers.size(); ++p)
    if (!to[p].empty()) peers[p]->send_all(std::move(to[p]));
}

// id and ok_json are spliced in as raw JSON, so a string id must arrive with its quotes.
std::string reply_ok_frame(std::string_view id, std::string_view ok_json) {
  std::string f;
  f.reserve(ok_json.size() + id.size() + 32);
  f.append(R"({"op":"reply","id":)").append(id).append(R"(,"ok":)").append(ok_json);
  f.push_back('}');
  return f;
}

// Reuses the caller's buffer if it has room for head and the closing brace. For id 7 head is 26
// bytes, so 27 spare bytes are needed; with fewer, the other overload builds a new string.
std::string reply_ok_frame(std::string_view id, std::string&& ok_json) {
  std::string head = R"({"op":"reply","id":)" + std::string(id) + R"(,"ok":)";
  if (ok_json.capacity() < ok_json.size() + head.size() + 1) return reply_ok_frame(id, std::string_view(ok_json));
  ok_json.insert(0, head);
  ok_json.push_back('}');
  return std::move(ok_json);
}

std::string reply_err_frame(std::string_view id, std::string_view error) {
  std::string f = R"({"op":"reply","id":)" + std::string(id) + R"(,"err":)";
  // With replace, bytes that aren't valid UTF-8 become U+FFFD; the default handler would throw and
  // leave no reply.
  f += nlohmann::json(std::string(error)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  f.push_back('}');
  return f;
}

}  // namespace zuv::shell
