#include "tci/ws_client.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "version/version.h"

namespace zuv {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
// Each awaited operation returns its error code in a tuple instead of throwing, so the callers
// unpack it and decide.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

Result<WsUrl> parse_ws_url(std::string_view url) {
  WsUrl u;
  std::string_view rest;
  // Schemes are case-insensitive: "WS://" and "Wss://" are "ws://" and "wss://".
  auto scheme_is = [&](std::string_view scheme) {
    // The length check comes first, since the loop below indexes the URL up to the scheme's
    // length.
    if (url.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
      char c = url[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != scheme[i]) return false;
    }
    return true;
  };
  if (scheme_is("ws://")) {
    rest = url.substr(5);
  } else if (scheme_is("wss://")) {
    u.tls = true;
    rest = url.substr(6);
  } else {
    return fail(std::string("unsupported URL scheme in ") + std::string(url));
  }
  const auto slash = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, slash);
  u.target = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  if (u.target.front() == '?') u.target.insert(0, "/");
  if (authority.find('@') != std::string_view::npos) return fail("user information in the URL is not supported");
  std::string_view host = authority;
  std::string_view port;
  // The colons inside the brackets belong to the address, so the port is looked for only after
  // them: "[::1]:8080" gives host "::1" and port "8080".
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return fail("invalid IPv6 address in URL");
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return fail("invalid URL");
      port = after.substr(1);
    }
  } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return fail("empty host in URL");
  if (!port.empty()) {
    unsigned v = 0;
    for (char c : port) {
      // Testing v before it grows keeps it at 655359 or less, so a long run of digits cannot
      // overflow; the check after the loop catches a last digit that went too far.
      if (c < '0' || c > '9' || v > 65535) return fail("invalid port number");
      v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v == 0 || v > 65535) return fail("invalid port number");
  }
  u.host = std::string(host);
  // A bare colon, as in "host:", leaves the port empty and gets the scheme's default too.
  u.port = port.empty() ? (u.tls ? "443" : "80") : std::string(port);
  return u;
}

struct WsClient::Impl {
  virtual ~Impl() = default;
  virtual asio::awaitable<WsMessage> read() = 0;
  virtual asio::awaitable<Status> write(bool text, asio::const_buffer data) = 0;
  virtual void close() = 0;
};

namespace {

template <class Stream>
struct StreamImpl final : WsClient::Impl {
  // Passes on what the stream type needs: the executor, and for TLS the context as well.
  template <class... A>
  explicit StreamImpl(A&&... a) : ws(std::forward<A>(a)...) {}


  asio::awaitable<WsMessage> read() override {
    // async_read appends to the buffer, so bytes left by a failed read would end up in front of
    // the next message.
    buffer.clear();
    auto [ec, n] = co_await ws.async_read(buffer, kTuple);
    WsMessage m;
    if (!ec) {
      m.kind = ws.got_text() ? WsMessage::text : WsMessage::binary;
      m.data = beast::buffers_to_string(buffer.data());
      buffer.clear();
    } else if (ec == websocket::error::closed) {
      m.kind = WsMessage::closed;
    } else if (ec == asio::error::eof || ec == beast::http::error::end_of_stream ||
               ec == asio::error::operation_aborted) {
      // A read we cancelled (Disconnect, the end of the other half of the link) is an end, not a
      // fault of the link.
      m.kind = WsMessage::ended;
    } else {
      m.kind = WsMessage::error;
      m.data = ec.message();
    }
    co_return m;
  }

  asio::awaitable<Status> write(bool text, asio::const_buffer data) override {
    // Sets the type of the next message, so it has to precede the write.
    ws.text(text);
    auto [ec, n] = co_await ws.async_write(data, kTuple);
    if (ec) co_return fail(ec.message());
    co_return Status{};
  }

  // Ends the link at the TCP level, without a WebSocket close frame. A pending read then completes
  // with an error, which read() reports as ended when it is an abort or end of stream.
  void close() override {
    beast::error_code ignored;
    beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws).close();
  }

  // Members are destroyed in reverse order, so its place before ws lets the stream go first.
  std::shared_ptr<void> keep_alive;  // the TLS context the stream was made with; outlives it
  websocket::stream<Stream> ws;
  beast::flat_buffer buffer;
};

using PlainImpl = StreamImpl<beast::tcp_stream>;
using TlsImpl = StreamImpl<beast::ssl_stream<beast::tcp_stream>>;

std::string errtext(const beast::error_code& ec) { return ec.message(); }

// Has to run before the WebSocket handshake, because the decorator adds its header to that
// request.
template <class Ws>
void set_options(Ws& ws, std::size_t max_message) {
  // A longer incoming message fails the read.
  ws.read_message_max(max_message);
  ws.auto_fragment(false);
  ws.set_option(websocket::stream_base::decorator([](websocket::request_type& req) {
    req.set(beast::http::field::user_agent, "ZUV-RTTY/" + std::string(program_version()));
  }));
}

}  // namespace

WsClient::WsClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete, as unique_ptr needs to delete it.
WsClient::~WsClient() = default;

// The URL is taken by value so that the coroutine owns it across its suspensions.
asio::awaitable<Result<std::unique_ptr<WsClient>>> WsClient::connect(std::string url, std::size_t max_message) {
  auto parsed = parse_ws_url(url);
  if (!parsed) co_return fail(parsed.error());
  const WsUrl& u = *parsed;
  auto ex = co_await asio::this_coro::executor;

  tcp::resolver resolver(ex);
  auto [rec, endpoints] = co_await resolver.async_resolve(u.host, u.port, kTuple);
  if (rec) co_return fail(errtext(rec));

  // Puts back the brackets that parsing removed: "::1" and "80" give "[::1]:80".
  const std::string host_header = u.host.find(':') != std::string::npos ? "[" + u.host + "]:" + u.port
                                                                         : u.host + ":" + u.port;
  if (!u.tls) {
    auto impl = std::make_unique<PlainImpl>(ex);
    auto& lowest = beast::get_lowest_layer(impl->ws);
    lowest.expires_after(std::chrono::seconds(15));
    auto [cec, ep] = co_await lowest.async_connect(endpoints, kTuple);
    if (cec) co_return fail(errtext(cec));
    // The WebSocket layer keeps its own timeouts from here; the 15-second limit left running would
    // cut off the open connection.
    lowest.expires_never();
    impl->ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
    set_options(impl->ws, max_message);
    auto [hec] = co_await impl->ws.async_handshake(host_header, u.target, kTuple);
    if (hec) co_return fail(errtext(hec));
    co_return std::unique_ptr<WsClient>(new WsClient(std::move(impl)));
  }

  // Certificates are checked against the system's roots (or SSL_CERT_FILE) and the host name.
  // The context is read afresh for each connection, which is rare, so a changed trust store counts.
  auto ctx = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
  ctx->set_default_verify_paths();
  ctx->set_verify_mode(asio::ssl::verify_peer);
  auto impl = std::make_unique<TlsImpl>(ex, *ctx);
  impl->keep_alive = ctx;
  auto& ssl = impl->ws.next_layer();
  // Sent in the TLS handshake, so a server with several names can choose the matching certificate.
  if (!SSL_set_tlsext_host_name(ssl.native_handle(), u.host.c_str()))
    co_return fail("TLS: cannot set the server name");
  // A valid chain alone would also accept a certificate issued for another host.
  ssl.set_verify_callback(asio::ssl::host_name_verification(u.host));
  auto& lowest = beast::get_lowest_layer(impl->ws);
  // One limit covers the TCP connect and the TLS handshake together.
  lowest.expires_after(std::chrono::seconds(15));
  auto [cec, ep] = co_await lowest.async_connect(endpoints, kTuple);
  if (cec) co_return fail(errtext(cec));
  auto [sec] = co_await ssl.async_handshake(asio::ssl::stream_base::client, kTuple);
  if (sec) co_return fail(errtext(sec));
  lowest.expires_never();
  impl->ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
  set_options(impl->ws, max_message);
  auto [hec] = co_await impl->ws.async_handshake(host_header, u.target, kTuple);
  if (hec) co_return fail(errtext(hec));
  co_return std::unique_ptr<WsClient>(new WsClient(std::move(impl)));
}

asio::awaitable<WsMessage> WsClient::read() { return impl_->read(); }

// The buffer only refers to the caller's bytes, which must stay alive until the write has
// completed; the same holds for write_binary.
asio::awaitable<Status> WsClient::write_text(std::string_view text) {
  return impl_->write(true, asio::buffer(text.data(), text.size()));
}

asio::awaitable<Status> WsClient::write_binary(std::span<const uint8_t> bytes) {
  return impl_->write(false, asio::buffer(bytes.data(), bytes.size()));
}

void WsClient::close() { impl_->close(); }

}  // namespace zuv
