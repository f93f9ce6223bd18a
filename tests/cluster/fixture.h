// A cluster client with its own process-wide state, on a real async runtime, against the cluster
// simulator; every event it emits is recorded.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include "cluster/client/client.h"
#include "cluster/client/task.h"
#include "cluster/line_buffer.h"
#include "shell/runtime.h"
#include "tci/sim_process.h"

namespace zuv::test {

inline bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

inline std::string cluster_sim_path() { return std::string(ZUV_BINARY_DIR) + "/tools/cluster_sim/cluster_sim"; }

struct Event {
  std::string name;
  nlohmann::ordered_json payload;
  std::chrono::steady_clock::time_point at;
};

class EventLog {
 public:
  ClusterEventSink sink() {
    return [this](std::string_view name, const nlohmann::ordered_json& payload) {
      std::lock_guard l(m_);
      events_.push_back(Event{std::string(name), payload, std::chrono::steady_clock::now()});
    };
  }
  std::vector<Event> all() {
    std::lock_guard l(m_);
    return events_;
  }
  std::vector<Event> named(const std::string& name) {
    std::vector<Event> out;
    for (auto& e : all())
      if (e.name == name) out.push_back(e);
    return out;
  }
  std::vector<std::string> statuses() {
    std::vector<std::string> out;
    for (auto& e : named("cluster:status")) out.push_back(e.payload["text"].get<std::string>());
    return out;
  }
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    for (auto& e : named("cluster:line")) out.push_back(e.payload.get<std::string>());
    return out;
  }
  // Waits for an event that `pred` accepts (looking at every event so far).
  std::optional<Event> wait(const std::function<bool(const Event&)>& pred,
                            std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      for (auto& e : all())
        if (pred(e)) return e;
      if (std::chrono::steady_clock::now() > end) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  std::optional<Event> wait_status(const std::string& prefix, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return wait([&](const Event& e) {
      return e.name == "cluster:status" && e.payload["text"].get<std::string>().rfind(prefix, 0) == 0;
    }, timeout);
  }
  std::optional<Event> wait_line(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return wait([&](const Event& e) { return e.name == "cluster:line" && e.payload.get<std::string>() == text; },
                timeout);
  }
  void clear() {
    std::lock_guard l(m_);
    events_.clear();
  }

 private:
  std::mutex m_;
  std::vector<Event> events_;
};

// Short waits, so reconnecting and saying goodbye take a fraction of a second in tests.
inline ClusterTimings quick_timings() {
  ClusterTimings t;
  t.connect_limit = std::chrono::milliseconds(2000);
  t.login_delay = std::chrono::milliseconds(60'000);  // only a prompt logs in, unless a test says otherwise
  t.retry_delay = std::chrono::milliseconds(300);
  t.bye_delay = std::chrono::milliseconds(300);
  return t;
}

// The task is aborted before the runtime's threads stop; the event log it emitted into goes last.
struct ClusterRig {
  explicit ClusterRig(ClusterTimings t = quick_timings()) : runtime(2, 1), client(t) {}
  ~ClusterRig() {
    {
      std::lock_guard l(client.handle_lock);
      if (client.handle) client.handle->task->abort();
    }
    runtime.stop();
  }

  Status connect(uint16_t port, const std::string& call = "K1AB", const std::string& password = "",
                 const std::string& host = "127.0.0.1") {
    return cluster_connect(client, ClusterRuntime{runtime.executor(), log.sink()}, host, port, call, password);
  }
  Status send(const std::string& text) { return cluster_send(client, log.sink(), text); }
  Status disconnect() {
    return boost::asio::co_spawn(runtime.io(), cluster_disconnect(client, log.sink()), boost::asio::use_future).get();
  }

  EventLog log;
  shell::Runtime runtime;
  ClusterClient client;
};

}  // namespace zuv::test
