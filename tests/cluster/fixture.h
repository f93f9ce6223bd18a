// A cluster client with its own process-wide state, on a real async runtime, against the cluster
// simulator; every event it emits is recorded (the radio link tests' event log and runtime).
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "cluster/client/client.h"
#include "cluster/client/task.h"
#include "cluster/line_buffer.h"
#include "tci/fixture.h"
#include "tci/sim_process.h"

namespace zuv::test {

inline std::string cluster_sim_path() { return std::string(ZUV_BINARY_DIR) + "/tools/cluster_sim/cluster_sim"; }

inline std::vector<std::string> status_texts(EventLog& log) {
  std::vector<std::string> out;
  for (auto& e : log.named("cluster:status")) out.push_back(e.payload["text"].get<std::string>());
  return out;
}

inline std::vector<std::string> line_texts(EventLog& log) {
  std::vector<std::string> out;
  for (auto& e : log.named("cluster:line")) out.push_back(e.payload.get<std::string>());
  return out;
}

// The first status (from the start) that begins with `prefix`.
inline std::optional<Event> wait_status(EventLog& log, const std::string& prefix,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  std::optional<Event> found;
  log.wait([&](const Event& e) {
    if (e.name != "cluster:status" || !e.payload["text"].get<std::string>().starts_with(prefix)) return false;
    found = e;
    return true;
  }, timeout);
  return found;
}

inline bool wait_line(EventLog& log, const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  return log.wait([&](const Event& e) { return e.name == "cluster:line" && e.payload.get<std::string>() == text; },
                  timeout);
}

// Short waits, so reconnecting and saying goodbye take about a second in tests. The goodbye stays
// well inside the retry wait, as in the program (0.6 s against 30 s): a cluster that answers "B" by
// closing must not be reconnected before the task is stopped.
inline ClusterTimings quick_timings() {
  ClusterTimings t;
  t.connect_limit = std::chrono::milliseconds(2000);
  t.login_delay = std::chrono::milliseconds(60'000);  // only a prompt logs in, unless a test says otherwise
  t.retry_delay = std::chrono::milliseconds(1000);
  t.bye_delay = std::chrono::milliseconds(200);
  return t;
}

// The last line of the simulator's greeting: after it, a logged-in connection is quiet.
inline const std::string kSimPrompt = "K1AB de SIM-2  1-Jan-2025 1200Z dxspider >";

// Members go in reverse: the client (which aborts its task) while the runtime still runs, then the
// runtime's threads, then the event log that the task emitted into.
struct ClusterRig {
  explicit ClusterRig(ClusterTimings t = quick_timings()) : client(t) {}

  Status connect(uint16_t port, const std::string& call = "K1AB", const std::string& password = "",
                 const std::string& host = "127.0.0.1") {
    return cluster_connect(client, ClusterRuntime{runtime.io().get_executor(), log.sink()}, host, port, call, password);
  }
  Status send(const std::string& text) { return cluster_send(client, log.sink(), text); }
  Status disconnect() {
    return boost::asio::co_spawn(runtime.io(), cluster_disconnect(client, log.sink()), boost::asio::use_future).get();
  }

  EventLog log;
  Runtime runtime;
  ClusterClient client;
};

}  // namespace zuv::test
