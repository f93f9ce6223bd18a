// One UDP datagram to a host and port: resolved (an IPv4 or IPv6 address literal is used as it
// is, anything else goes to the system resolver), sent from a fresh socket bound to any local
// address of the first address's family, with broadcast allowed; the socket is closed again.
// Blocking: run it on the blocking pool. A host holding a NUL is refused (the system would read only
// the name before it). Errors: "{host}:{port}: {}", "{host}:{port}: no address",
// "UDP bind: {}", "UDP send to {address}: {}" (nothing has been sent then).
#pragma once

#include <cstdint>
#include <string_view>

#include <boost/asio/io_context.hpp>

#include "common/result.h"

namespace zuv::adif {

Status udp_send_datagram(boost::asio::io_context::executor_type runtime, std::string_view host, uint16_t port,
                         std::string_view bytes);

}  // namespace zuv::adif
