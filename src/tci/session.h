// One radio connection: `tci_session` opens the WebSocket, sends "start;", then serves the paced
// outgoing texts and the radio's messages until the connection ends; it never reconnects.
#pragma once

#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "tci/client.h"

namespace zuv {

// `serial` is the connection number `tci_connect` claimed; `command_q`/`spot_q` identify this
// connection's queues, which the session clears from the client when it ends.
struct TciSessionArgs {
  std::string url;
  std::shared_ptr<TciClient> client;
  TextReceiver paced;
  uint64_t serial = 0;
  const TextQueue* command_q = nullptr;
  const TextQueue* spot_q = nullptr;
};

boost::asio::awaitable<void> tci_session(TciSessionArgs args);

}  // namespace zuv
