// The only Asio code of the UDP link.
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/socket_base.hpp>
#include <sstream>

#include "adif_out/udp_send.h"
#include "common/unicode_space.h"

namespace zuv::adif {

namespace asio = boost::asio;
using asio::ip::udp;

Status udp_send_datagram(asio::io_context::executor_type runtime, std::string_view host_in, uint16_t port,
                         std::string_view bytes) {
  const std::string host(trim_unicode(host_in));
  const std::string where = host + ":" + std::to_string(port);
  boost::system::error_code ec;
  // The resolver and the address parser read the name only up to a NUL: "localhost\0evil" would
  // go to localhost. Such a name names nothing.
  if (const size_t nul = host.find('\0'); nul != std::string::npos)
    return fail(host.substr(0, nul) + "\\0\u2026:" + std::to_string(port) + ": host name holds a NUL character");

  udp::endpoint to;
  const asio::ip::address literal = asio::ip::make_address(host, ec);
  if (!ec) {
    to = udp::endpoint(literal, port);
  } else if (host.empty()) {
    // The resolver would take an empty name as "this machine"; a blank host names nothing.
    return fail(where + ": " + asio::error::make_error_code(asio::error::host_not_found).message());
  } else {
    udp::resolver resolver(runtime);
    // No address_configured filter: the system resolver's own order decides, loopback included.
    auto found = resolver.resolve(host, std::to_string(port), udp::resolver::numeric_service, ec);
    if (ec) return fail(where + ": " + ec.message());
    if (found.empty()) return fail(where + ": no address");
    to = found.begin()->endpoint();  // only the first address is ever tried
  }

  udp::socket socket(runtime);
  const bool v6 = to.address().is_v6();
  socket.open(v6 ? udp::v6() : udp::v4(), ec);
  if (!ec) socket.bind(udp::endpoint(v6 ? udp::v6() : udp::v4(), 0), ec);
  if (ec) return fail("UDP bind: " + ec.message());
  socket.set_option(asio::socket_base::broadcast(true), ec);  // a refusal here is no failure

  socket.send_to(asio::buffer(bytes.data(), bytes.size()), to, 0, ec);
  if (ec) {
    std::ostringstream address;
    address << to;
    return fail("UDP send to " + address.str() + ": " + ec.message());
  }
  return {};  // the socket closes with its object
}

}  // namespace zuv::adif
