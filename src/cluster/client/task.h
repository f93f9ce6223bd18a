// The connection task as its owner (the handle) sees it: start it, queue texts for the cluster,
// abort it. Internal to the cluster client.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cluster/client/client.h"

namespace zuv {

struct ClusterSettings {
  std::string host;      // trimmed
  uint16_t port = 0;
  std::string call;      // trimmed, upper case
  std::string password;  // as given; may be empty
};

class ClusterTask {
 public:
  // Starts `cluster_task` on a strand of the runtime's executor. The task publishes its own
  // statuses into `client` and emits its events through the runtime's sink.
  static std::shared_ptr<ClusterTask> start(ClusterClient& client, ClusterSettings settings, ClusterRuntime runtime);

  // Queues a text for the cluster; false once the task has ended (the queue is closed).
  bool send(std::string text);

  // Stops the task: its connection is dropped, queued texts are discarded, and once this returns
  // the task publishes, emits and writes nothing more.
  void abort();

  // The task is on its way out (a disconnect lets it say "B" first): it keeps passing lines on,
  // but publishes no status any more, so its last words can never stand over a newer connection's.
  void retire();

  struct State;
  explicit ClusterTask(std::shared_ptr<State> state) : state_(std::move(state)) {}

 private:
  std::shared_ptr<State> state_;
};

struct ClusterHandle {
  std::string key;  // host|port|call|password: equal settings keep the running task
  std::shared_ptr<ClusterTask> task;
};

}  // namespace zuv
