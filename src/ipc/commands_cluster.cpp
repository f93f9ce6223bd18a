// The DX-cluster commands: connect, send and status answer at once on the command thread;
// disconnect waits (for "B" to go out) on the async runtime. None logs its arguments: the
// password is among them.
#include "cluster/client/client.h"
#include "ipc/command_areas.h"

namespace zuv::ipc {

using boost::asio::awaitable;

namespace {

ClusterEventSink sink_of(const shell::AppHandle& app) {
  return [app](const std::string& event, const nlohmann::ordered_json& payload) { (void)app.emit(event, payload); };
}

}  // namespace

void register_cluster_commands(CommandTable& t) {
  t.add_sync("cluster_connect", [](const Call& c) -> Reply {
    auto host = c.arg("host", json::read_string);
    if (!host) return Err{host.error()};
    auto port = c.arg("port", json::read_u16);
    if (!port) return Err{port.error()};
    auto call = c.arg("call", json::read_string);
    if (!call) return Err{call.error()};
    auto password = c.arg("password", json::read_string);
    if (!password) return Err{password.error()};
    ClusterRuntime runtime{c.app().runtime(), sink_of(c.app())};
    return reply(cluster_connect(cluster_client(), runtime, *host, *port, *call, *password));
  });
  t.add_sync("cluster_send", [](const Call& c) -> Reply {
    auto text = c.arg("text", json::read_string);
    if (!text) return Err{text.error()};
    return reply(cluster_send(cluster_client(), sink_of(c.app()), *text));
  });
  t.add_sync("cluster_status", [](const Call& c) -> Reply {
    return reply(cluster_status_json(cluster_status_snapshot(cluster_client())));
  });
  t.add_async("cluster_disconnect", [](Call c) -> awaitable<Reply> {
    ClusterEventSink sink = sink_of(c.app());
    Status s = co_await cluster_disconnect(cluster_client(), std::move(sink));
    co_return reply(s);
  });
}

}  // namespace zuv::ipc
