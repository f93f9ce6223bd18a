// The WebSocket client of the radio link (ws:// and wss://), behind a plain face so that only one
// file of the program compiles the WebSocket library. All calls of one client must run on one
// strand; one read and one write may be outstanding at the same time.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "common/result.h"

namespace zuv {

struct WsUrl {
  bool tls = false;
  std::string host;
  std::string port;
  std::string target;
};
Result<WsUrl> parse_ws_url(std::string_view url);

struct WsMessage {
  enum Kind { text, binary, closed, ended, error } kind = error;
  std::string data;  // the message, or the error's text
};

class WsClient {
 public:
  ~WsClient();
  // Opens the connection; "wss" verifies the server's certificate and host name.
  static boost::asio::awaitable<Result<std::unique_ptr<WsClient>>> connect(std::string url,
                                                                          std::size_t max_message_bytes);
  boost::asio::awaitable<WsMessage> read();
  boost::asio::awaitable<Status> write_text(std::string_view text);
  boost::asio::awaitable<Status> write_binary(std::span<const uint8_t> bytes);
  void close();

  struct Impl;

 private:
  explicit WsClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zuv
