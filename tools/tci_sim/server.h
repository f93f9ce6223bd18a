/*
 * Joins a simulated radio to the programs connected to it over WebSocket. The server holds one
 * radio state and a list of connections, which it reaches through a small interface that hides
 * whether TLS is used. Incoming messages change the radio state, and replies go back through each
 * connection's send. Construction binds the port; accept_loop and control_loop must then be
 * started on the same io_context, run by a single thread because nothing here is locked.
 */
#pragma once

#include <cstdio>
#include <deque>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <chrono>
#include <optional>

#include "iq_rtty.h"
#include "sim.h"

namespace tcisim {

// One program connected to the simulator, whatever its transport.
struct ConnBase {
  virtual ~ConnBase() = default;
  virtual void send(bool text, std::string data) = 0;
  virtual void close_ws() = 0;
  virtual void drop() = 0;
  void send_bytes(const std::vector<uint8_t>& v);
  // Goes from true to false once and never back; the coroutines end when they see it cleared.
  bool open = true;
  // The default lies in the past, so a new connection is not stalled.
  std::chrono::steady_clock::time_point stalled_until{};
};

class Server {
 public:
  Server(boost::asio::io_context& io, Options opt);
  ~Server();
  uint16_t port() const;
  boost::asio::awaitable<void> accept_loop();
  boost::asio::awaitable<void> control_loop();
  void control(const std::string& line);

  void on_text(ConnBase& c, const std::string& msg);
  void on_binary(ConnBase& c, const uint8_t* data, std::size_t n);
  std::vector<float> next_rx_audio(std::size_t n);
  void add_conn(std::weak_ptr<ConnBase> c) { conns_.push_back(std::move(c)); }

  Options opt;
  RadioState radio;
  IqRtty iq_rtty;  // the I/Q stream's stations; a plain carrier when it has none

 private:
  void record(const std::string& line);
  void broadcast_text(const std::string& t);
  void broadcast_bytes(const std::vector<uint8_t>& b);
  void send_malformed(const std::string& kind, uint64_t count);
  void send_flood(const std::string& kind, uint64_t n);

  boost::asio::io_context& io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  // Weak, so the list does not keep a finished connection alive.
  std::vector<std::weak_ptr<ConnBase>> conns_;
  std::optional<boost::asio::ssl::context> tls_;
  std::vector<float> rx_source_;
  // Stays below the size of rx_source_ whenever that is not empty.
  std::size_t rx_pos_ = 0;
  std::deque<float> loop_;
  WavWriter tx_out_;
  std::FILE* log_ = nullptr;
  bool refuse_ = false;
};

}  // namespace tcisim
