// The bridge: one HTTP + WebSocket server on 127.0.0.1 that serves the embedded page and carries
// the windows' command sockets ("/ipc"). Sockets are served on the async runtime.
#pragma once

#include <cstdint>
#include <memory>

#include "common/result.h"
#include "shell/core.h"

namespace zuv::shell {

// The port the page is served on unless --port says otherwise; fixed so the page's origin, and
// with it the browser's local storage, stays the same from run to run.
inline constexpr uint16_t kDefaultPort = 47291;

class Bridge {
 public:
  virtual ~Bridge() = default;
  virtual uint16_t port() const = 0;
  // Starts accepting connections. Called once the setup step has run, so that no window can
  // reach a command before the program's state exists; until then connections wait in the
  // listening socket's queue.
  virtual void serve() = 0;
  // Stops accepting and closes every socket (tests).
  virtual void stop() = 0;
};

// Binds 127.0.0.1:port (0: any free port) and listens, without accepting yet. Sets core->port.
Result<std::unique_ptr<Bridge>> start_bridge(std::shared_ptr<ShellCore> core, uint16_t port);

}  // namespace zuv::shell
