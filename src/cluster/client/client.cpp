// The four operations behind the cluster commands, on the process-wide handle and status.
#include "cluster/client/client.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "cluster/client/task.h"
#include "common/unicode_space.h"

namespace zuv {

namespace asio = boost::asio;

namespace {

constexpr const char* kOff = "Cluster off";

bool has_line_break(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

bool status_connected(ClusterClient& c) {
  std::lock_guard l(c.status_lock);
  return c.status && c.status->connected;
}

void emit_line(const ClusterEventSink& emit, const std::string& text) {
  if (emit) emit("cluster:line", nlohmann::ordered_json(text));
}

}  // namespace

ClusterClient::ClusterClient(ClusterTimings t) : timings(t) {}

ClusterClient::~ClusterClient() {
  std::lock_guard l(handle_lock);
  if (handle) handle->task->abort();
}

ClusterClient& cluster_client() {
  static ClusterClient* const client = new ClusterClient();
  return *client;
}

void cluster_emit_status(ClusterClient& client, const ClusterEventSink& emit, bool connected, std::string text) {
  ClusterStatus status{connected, std::move(text)};
  // Held through the emit, so the windows get the statuses in the order they were stored.
  std::lock_guard l(client.status_lock);
  client.status = status;
  if (emit) emit("cluster:status", cluster_status_json(status));
}

Status cluster_connect(ClusterClient& client, const ClusterRuntime& runtime, std::string_view host_in, uint16_t port,
                       std::string_view call_in, std::string_view password) {
  std::string host(trim_unicode(host_in));
  std::string call = ascii_upper(trim_unicode(call_in));
  if (has_line_break(call) || has_line_break(password))
    return fail("Cluster call or password holds a line break");
  std::string key = fmt::format("{}|{}|{}|{}", host, port, call, password);

  std::lock_guard lock(client.handle_lock);
  if (client.handle && client.handle->key == key) return {};
  if (client.handle) {
    client.handle->task->abort();
    client.handle.reset();
  }
  if (host.empty() || call.size() < 3) {
    cluster_emit_status(client, runtime.emit, false, kOff);
    return {};
  }
  auto task = ClusterTask::start(client, ClusterSettings{host, port, call, std::string(password)}, runtime);
  client.handle = std::make_unique<ClusterHandle>(ClusterHandle{std::move(key), std::move(task)});
  return {};
}

Status cluster_send(ClusterClient& client, const ClusterEventSink& emit, std::string_view text) {
  std::lock_guard lock(client.handle_lock);
  if (!status_connected(client) || !client.handle) return fail("Cluster not connected (Settings -> Cluster)");
  if (has_line_break(text)) return fail("Cluster command holds a line break: send one command per line");
  emit_line(emit, fmt::format("> {}", text));
  if (!client.handle->task->send(std::string(text))) return fail("cluster not connected");
  return {};
}

ClusterStatus cluster_status_snapshot(ClusterClient& client) {
  std::lock_guard l(client.status_lock);
  if (client.status) return *client.status;
  return ClusterStatus{false, kOff};
}

asio::awaitable<Status> cluster_disconnect(ClusterClient& client, ClusterEventSink emit) {
  std::unique_ptr<ClusterHandle> handle;
  bool was_connected = false;
  {
    std::lock_guard lock(client.handle_lock);
    handle = std::move(client.handle);
    // From here on a cluster_connect may start a newer connection while this one says goodbye;
    // whatever the old task would still say about its state is no longer the program's state.
    if (handle) {
      handle->task->retire();
      was_connected = status_connected(client);
    }
  }
  if (handle) {
    if (was_connected) {
      (void)handle->task->send("B");
      emit_line(emit, "> B");
      asio::steady_timer timer(co_await asio::this_coro::executor);
      timer.expires_after(client.timings.bye_delay);
      auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
      (void)ec;
    }
    handle->task->abort();
    handle.reset();
  }
  // Off only when no newer connection was asked for meanwhile (unticking and ticking the Cluster
  // box sends both at once); that connection publishes its own statuses. Under the handle lock,
  // so a connect cannot slip in between the look and the publication.
  std::lock_guard lock(client.handle_lock);
  if (!client.handle) cluster_emit_status(client, emit, false, kOff);
  co_return Status{};
}

}  // namespace zuv
