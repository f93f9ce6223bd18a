#include "tci/session.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <spdlog/spdlog.h>

#include "tci/stream_state.h"
#include "tci/text_handler.h"
#include "tci/text_util.h"
#include "tci/ws_client.h"

namespace zuv {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

namespace {

// One write at a time on the connection: paced texts and transmit-audio frames share it.
class WriteGate {
 public:
  explicit WriteGate(asio::any_io_executor ex) : token_(std::move(ex), 1) { token_.try_send(boost::system::error_code{}); }
  asio::awaitable<void> acquire() { co_await token_.async_receive(asio::as_tuple(asio::use_awaitable)); }
  void release() { token_.try_send(boost::system::error_code{}); }

 private:
  asio::experimental::concurrent_channel<void(boost::system::error_code)> token_;
};

void clear_senders(TciClient& c, const TextQueue* command_q, const TextQueue* spot_q, bool spots_too) {
  {
    std::unique_lock lock(c.command_tx_lock);
    if (c.command_tx && &c.command_tx->queue() == command_q) c.command_tx.reset();
  }
  if (!spots_too) return;
  std::unique_lock lock(c.spot_tx_lock);
  if (c.spot_tx && &c.spot_tx->queue() == spot_q) c.spot_tx.reset();
}

// The address as it may be logged: a user name or password in it is not written out.
std::string url_for_log(const std::string& url) {
  const auto scheme_end = url.find("://");
  const std::size_t host_start = scheme_end == std::string::npos ? 0 : scheme_end + 3;
  const auto path_start = url.find_first_of("/?#", host_start);
  const auto at = url.rfind('@', path_start == std::string::npos ? std::string::npos : path_start);
  if (at == std::string::npos || at < host_start) return url;
  return url.substr(0, host_start) + "***@" + url.substr(at + 1);
}

struct Connection {
  TciClient& client;
  WsClient& ws;
  WriteGate gate;
  TciStreamState streams;

  asio::awaitable<Status> write_text(std::string_view text) {
    co_await gate.acquire();
    auto st = co_await ws.write_text(text);
    gate.release();
    co_return st;
  }

  asio::awaitable<Status> write_binary(std::span<const uint8_t> bytes) {
    co_await gate.acquire();
    auto st = co_await ws.write_binary(bytes);
    gate.release();
    co_return st;
  }

  asio::awaitable<void> reader() {
    for (;;) {
      WsMessage m = co_await ws.read();
      switch (m.kind) {
        case WsMessage::text: {
          tci_emit_raw(client, TciRawMessage{"rx", "text", utf8_sanitize(m.data), std::nullopt});
          std::string_view rest = m.data;
          for (;;) {
            const auto semi = rest.find(';');
            if (auto cmd = tci_split_fields(rest.substr(0, semi))) co_await tci_handle_text(client, *cmd);
            if (semi == std::string_view::npos) break;
            rest.remove_prefix(semi + 1);
          }
          break;
        }
        case WsMessage::binary: {
          const auto* p = reinterpret_cast<const uint8_t*>(m.data.data());
          TciBinaryOutcome out = streams.on_binary(std::span<const uint8_t>(p, m.data.size()));
          if (out.tx_audio) {
            if (!co_await write_binary(*out.tx_audio)) {
              spdlog::warn("TCI tx-audio write failed");
              co_return;
            }
          }
          if (out.send_iq_stop) (void)co_await write_text("iq_stop:0;");
          break;
        }
        case WsMessage::closed:
          spdlog::info("TCI server closed connection");
          co_return;
        case WsMessage::ended:
          co_return;
        case WsMessage::error:
          spdlog::warn("TCI read error: {}", m.data);
          co_return;
      }
    }
  }

  asio::awaitable<void> writer(TextReceiver& paced) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    auto last = TciClock::now() - kTciPacing;
    for (;;) {
      // The pacer spaces its hand-overs; a late wake-up of this task must not squeeze two texts
      // together on the wire either. The wait comes before the text is taken, so an unkey that
      // arrives meanwhile still goes first.
      if (const auto due = last + kTciPacing; TciClock::now() < due) {
        timer.expires_at(due);
        co_await timer.async_wait(asio::use_awaitable);
      }
      auto item = co_await paced.queue().pop();
      if (!item) co_return;  // the pacing task has ended
      last = TciClock::now();
      const std::string& text = item->text;
      spdlog::debug("TCI tx tx={}", text);
      tci_emit_raw(client, TciRawMessage{"tx", "text", text, std::nullopt});
      if (!co_await write_text(text)) {
        spdlog::warn("TCI write failed");
        co_return;
      }
    }
  }
};

}  // namespace

asio::awaitable<void> tci_session(TciSessionArgs args) {
  TciClient& client = *args.client;
  const uint64_t serial = args.serial;
  // `tci_connect` has already announced Connecting for this connection.
  tci_set_generic_server(client, true);
  spdlog::info("connecting to TCI url={}", url_for_log(args.url));

  auto opened = co_await WsClient::connect(args.url, kTciMaxMessageBytes);
  if (!opened) {
    spdlog::error("TCI connect failed: {}", opened.error());
    // The senders go before the status says so: a window that sees the error and sends at once
    // gets "TCI not connected", not a success for a text that can no longer leave.
    clear_senders(client, args.command_q, args.spot_q, false);
    tci_set_status_for(client, serial, TciError{opened.error()});
    co_return;
  }
  std::unique_ptr<WsClient> ws = std::move(*opened);
  spdlog::info("TCI WebSocket connected");
  tci_set_status_for(client, serial, TciConnected{args.url, false});
  if (!co_await ws->write_text("start;")) {
    spdlog::warn("failed to send start;");
    clear_senders(client, args.command_q, args.spot_q, false);
    if (tci_set_status_for(client, serial, TciDisconnected{})) tci_forget_ptt(client);
    ws->close();
    co_return;
  }

  {
    auto ex = co_await asio::this_coro::executor;
    Connection conn{client, *ws, WriteGate(ex), TciStreamState(client)};
    try {
      co_await (conn.reader() || conn.writer(args.paced));
    } catch (const std::exception& e) {
      spdlog::warn("TCI read error: {}", e.what());
    }
    ws->close();
  }
  clear_senders(client, args.command_q, args.spot_q, true);
  // What the windows show follows the link: a radio no longer heard is not shown transmitting.
  if (tci_set_status_for(client, serial, TciDisconnected{})) tci_forget_ptt(client);
}

}  // namespace zuv
