// The bridge's socket layer (the only place that speaks HTTP and WebSocket to the windows).
#include <deque>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <spdlog/spdlog.h>

#include "shell/assets.h"
#include "shell/bridge.h"
#include "shell/protocol.h"
#include "shell/upgrade_check.h"

namespace zuv::shell {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using asio::awaitable;
using asio::use_awaitable;

namespace {

// A window that stops reading is cut off once this much is queued for it.
constexpr size_t kMaxQueuedBytes = 64u << 20;

using Strand = asio::strand<asio::io_context::executor_type>;
using WsStream = websocket::stream<beast::tcp_stream>;

class WsSession final : public Peer, public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(std::string label, beast::tcp_stream&& stream, Strand strand)
      : Peer(std::move(label)), ws_(std::move(stream)), strand_(std::move(strand)) {}

  WsStream& ws() { return ws_; }

  void send(std::shared_ptr<const std::string> frame) override {
    asio::post(strand_, [self = shared_from_this(), frame = std::move(frame)]() mutable {
      if (self->closed_) return;
      self->queued_ += frame->size();
      self->queue_.push_back(std::move(frame));
      if (self->queued_ > kMaxQueuedBytes) {
        spdlog::warn("bridge: window {} does not read its events; closing its socket", self->label());
        self->close();
        return;
      }
      if (!self->writing_) {
        self->writing_ = true;
        asio::co_spawn(self->strand_, self->write_loop(), asio::detached);
      }
    });
  }

  // On the strand.
  void close() {
    if (closed_) return;
    closed_ = true;
    queue_.clear();
    queued_ = 0;
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ec);
    beast::get_lowest_layer(ws_).socket().close(ec);
  }

 private:
  awaitable<void> write_loop() {
    auto self = shared_from_this();
    while (!queue_.empty() && !closed_) {
      auto frame = queue_.front();
      ws_.text(true);
      auto [ec, n] = co_await ws_.async_write(asio::buffer(*frame), asio::as_tuple(use_awaitable));
      if (ec) {
        close();
        break;
      }
      if (!queue_.empty()) {
        queued_ -= queue_.front()->size();
        queue_.pop_front();
      }
    }
    writing_ = false;
  }

  WsStream ws_;
  Strand strand_;
  std::deque<std::shared_ptr<const std::string>> queue_;
  size_t queued_ = 0;
  bool writing_ = false;
  bool closed_ = false;
};

http::response<http::string_body> plain_response(const http::request<http::string_body>& req, http::status status,
                                                 std::string body) {
  http::response<http::string_body> res{status, req.version()};
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  res.set(http::field::cache_control, "no-store");
  res.keep_alive(false);
  res.body() = std::move(body);
  res.prepare_payload();
  return res;
}

class Server final : public Bridge, public std::enable_shared_from_this<Server> {
 public:
  Server(std::shared_ptr<ShellCore> core, tcp::acceptor acceptor)
      : core_(std::move(core)), acceptor_(std::move(acceptor)) {
    port_ = acceptor_.local_endpoint().port();
  }

  uint16_t port() const override { return port_; }

  void stop() override {
    asio::post(acceptor_.get_executor(), [self = shared_from_this()] {
      beast::error_code ec;
      self->acceptor_.close(ec);
    });
  }

  void start() { asio::co_spawn(acceptor_.get_executor(), accept_loop(), asio::detached); }

 private:
  awaitable<void> accept_loop() {
    auto self = shared_from_this();
    auto& io = core_->runtime->io();
    for (;;) {
      Strand strand = asio::make_strand(io);
      tcp::socket socket(strand);
      auto [ec] = co_await acceptor_.async_accept(socket, asio::as_tuple(use_awaitable));
      if (ec) {
        if (!acceptor_.is_open()) co_return;
        spdlog::warn("bridge: accept failed: {}", ec.message());
        continue;
      }
      asio::co_spawn(strand, connection(std::move(socket), strand), asio::detached);
    }
  }

  // Serves one TCP connection: page files, or one upgrade to the command socket.
  awaitable<void> connection(tcp::socket socket, Strand strand) {
    auto self = shared_from_this();
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    for (;;) {
      http::request_parser<http::string_body> parser;
      parser.header_limit(16 * 1024);
      parser.body_limit(64 * 1024);
      stream.expires_after(std::chrono::seconds(60));
      auto [ec, n] = co_await http::async_read(stream, buffer, parser, asio::as_tuple(use_awaitable));
      if (ec) co_return;
      auto req = parser.release();

      if (websocket::is_upgrade(req)) {
        UpgradeRequest up{req.target(), req[http::field::host], req[http::field::origin]};
        auto label = check_upgrade(up, port_, core_->token);
        if (!label) {
          spdlog::warn("bridge: command socket refused (bad token, origin, host or label)");
          auto res = plain_response(req, http::status::forbidden, "forbidden\n");
          co_await http::async_write(stream, res, asio::as_tuple(use_awaitable));
          beast::error_code ignored;
          stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
          co_return;
        }
        stream.expires_never();
        co_await websocket_session(std::move(stream), std::move(buffer), std::move(req), *label, strand);
        co_return;
      }

      auto res = serve_file(req);
      bool keep = res.keep_alive();
      auto [wec, wn] = co_await http::async_write(stream, res, asio::as_tuple(use_awaitable));
      if (wec || !keep) {
        beast::error_code ignored;
        stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        co_return;
      }
    }
  }

  http::response<http::string_body> serve_file(const http::request<http::string_body>& req) {
    if (!host_allowed(req[http::field::host], port_))
      return plain_response(req, http::status::forbidden, "forbidden\n");
    if (req.method() != http::verb::get && req.method() != http::verb::head)
      return plain_response(req, http::status::method_not_allowed, "method not allowed\n");
    std::string_view target = req.target();
    target = target.substr(0, target.find_first_of("?#"));
    const Asset* asset = find_asset(target);
    if (!asset) return plain_response(req, http::status::not_found, "not found\n");
    http::response<http::string_body> res{http::status::ok, req.version()};
    res.set(http::field::content_type, asset->mime);
    res.set(http::field::cache_control, "no-cache");
    res.set("X-Content-Type-Options", "nosniff");
    res.keep_alive(req.keep_alive());
    if (req.method() == http::verb::get) res.body().assign(asset->data);
    res.prepare_payload();
    if (req.method() == http::verb::head) res.content_length(asset->data.size());
    return res;
  }

  awaitable<void> websocket_session(beast::tcp_stream stream, beast::flat_buffer buffer,
                                    http::request<http::string_body> req, std::string label, Strand strand) {
    auto session = std::make_shared<WsSession>(label, std::move(stream), strand);
    auto& ws = session->ws();
    ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws.read_message_max(kMaxMessageBytes);
    // One frame per message, written in one gathered send: events are large (spectrum frames).
    ws.auto_fragment(false);
    ws.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(http::field::server, "zuv-rtty"); }));
    auto [ec] = co_await ws.async_accept(req, asio::as_tuple(use_awaitable));
    if (ec) co_return;
    (void)buffer;
    spdlog::info("bridge: window {} connected", label);
    core_->hub.add(session);
    beast::flat_buffer in;
    for (;;) {
      auto [rec, n] = co_await ws.async_read(in, asio::as_tuple(use_awaitable));
      if (rec) break;
      if (ws.got_text()) {
        auto data = in.cdata();
        std::string_view text(static_cast<const char*>(data.data()), data.size());
        handle_message(*core_, session, text);
      }
      in.consume(in.size());
    }
    core_->hub.remove(session.get());
    session->close();
    spdlog::info("bridge: window {} disconnected", label);
  }

  std::shared_ptr<ShellCore> core_;
  tcp::acceptor acceptor_;
  uint16_t port_ = 0;
};

}  // namespace

Result<std::unique_ptr<Bridge>> start_bridge(std::shared_ptr<ShellCore> core, uint16_t port) {
  auto& io = core->runtime->io();
  tcp::acceptor acceptor(io);
  beast::error_code ec;
  tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), port);
  acceptor.open(ep.protocol(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(ep, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return fail("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + ec.message());
  auto server = std::make_shared<Server>(core, std::move(acceptor));
  core->port = server->port();
  server->start();
  // The server keeps itself alive through its accept loop; the handle shares its ownership.
  struct Handle final : Bridge {
    std::shared_ptr<Server> s;
    uint16_t port() const override { return s->port(); }
    void stop() override { s->stop(); }
  };
  auto h = std::make_unique<Handle>();
  h->s = std::move(server);
  return std::unique_ptr<Bridge>(std::move(h));
}

}  // namespace zuv::shell
