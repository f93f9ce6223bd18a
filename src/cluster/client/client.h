// The DX-cluster client: one telnet-style cluster followed at a time. It logs in with the
// operator's call (and a password when the cluster asks for one), passes every received line to
// the windows ("cluster:line"), turns spot lines into "cluster:spot", sends the operator's cluster
// commands and reconnects by itself after every failure until it is told to stop. Its state is
// process-wide: one connection handle and one status, each behind its own mutex; when both are
// held, the handle's is taken first.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "cluster/status.h"
#include "common/result.h"

namespace zuv {

// Emits one event to every window; a failure is the sink's own business.
using ClusterEventSink = std::function<void(const std::string& event, const nlohmann::ordered_json& payload)>;

struct ClusterTimings {
  std::chrono::milliseconds connect_limit{15'000};  // name resolution and connection together
  std::chrono::milliseconds login_delay{3'000};     // the call goes out after this much silence
  std::chrono::milliseconds retry_delay{30'000};    // wait after every failure
  std::chrono::milliseconds bye_delay{600};         // time for "B" to go out on disconnect
};

// Where the connection task runs and how its events reach the windows.
struct ClusterRuntime {
  boost::asio::any_io_executor executor;
  ClusterEventSink emit;
};

struct ClusterHandle;

struct ClusterClient {
  explicit ClusterClient(ClusterTimings timings = {});
  ~ClusterClient();  // stops a running connection task
  ClusterClient(const ClusterClient&) = delete;
  ClusterClient& operator=(const ClusterClient&) = delete;

  const ClusterTimings timings;
  std::mutex handle_lock;
  std::unique_ptr<ClusterHandle> handle;  // empty when no connection is wanted
  std::mutex status_lock;
  std::optional<ClusterStatus> status;    // empty until the first status is published
};

// The process's one client (never destroyed, so a task still running at exit finds it).
ClusterClient& cluster_client();

// Stores the status and emits "cluster:status" with it.
void cluster_emit_status(ClusterClient& client, const ClusterEventSink& emit, bool connected, std::string text);

// Command cluster_connect: (re)starts the connection task for these settings; the same settings as
// the running task's change nothing; an empty host or a call under 3 bytes stops it and publishes
// "Cluster off". A call or password holding a line break is refused (it would add a second line
// to the login).
Status cluster_connect(ClusterClient& client, const ClusterRuntime& runtime, std::string_view host, uint16_t port,
                       std::string_view call, std::string_view password);

// Command cluster_send: echoes "> text" as a line and queues the text for the cluster. Fails with
// "Cluster not connected (Settings -> Cluster)" while not connected, and refuses a text holding a
// line break (one command per line).
Status cluster_send(ClusterClient& client, const ClusterEventSink& emit, std::string_view text);

// Command cluster_status: the last published status, {false, "Cluster off"} before the first.
ClusterStatus cluster_status_snapshot(ClusterClient& client);

// Command cluster_disconnect: says "B" when connected (and waits `bye_delay` for it to go out),
// stops the task, publishes "Cluster off" unless a cluster_connect has started a newer connection
// meanwhile.
boost::asio::awaitable<Status> cluster_disconnect(ClusterClient& client, ClusterEventSink emit);

}  // namespace zuv
