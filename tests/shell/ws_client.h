// A small WebSocket client written from the protocol itself (no library), to drive the bridge the
// way a browser does and to send upgrades a browser would never send.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zuv::test {

struct Header {
  std::string name, value;
};

// A plain TCP connection to 127.0.0.1:port (-1 when refused); `receive_buffer` > 0 fixes the
// socket's receive buffer at that many bytes (the kernel then does not grow it).
int connect_loopback(uint16_t port, int receive_buffer = 0);

// Plain HTTP over TCP to 127.0.0.1: sends `request` and answers the status code and the body.
struct HttpAnswer {
  int status = 0;
  std::string head;
  std::string body;
};
HttpAnswer http_exchange(uint16_t port, const std::string& request);

class WsClient {
 public:
  ~WsClient();
  // Connects and upgrades; answers the HTTP status of the upgrade (101 on success). `early` is
  // sent in the same write as the upgrade request (frames that do not wait for the answer).
  int connect(uint16_t port, const std::string& target, const std::vector<Header>& headers,
              const std::string& early = {});
  // The usual browser upgrade for a label and token.
  int connect_as(uint16_t port, const std::string& label, const std::string& token);
  // Before connecting: a small receive buffer makes the program's writes wait for this client.
  void set_receive_buffer(int bytes) { receive_buffer_ = bytes; }
  void send_text(const std::string& text);
  // Bytes as they are (several frames in one write).
  void send_raw(const std::string& bytes);
  // The masked client frame of one text message, as send_text sends it.
  static std::string text_frame(const std::string& text);
  // The same for a binary message.
  static std::string binary_frame(const std::string& bytes);
  // The upgrade headers a browser sends for this port (Host and Origin).
  static std::vector<Header> browser_headers(uint16_t port);
  // The next text frame, or nothing after the timeout or when the socket closed.
  std::optional<std::string> read_text(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  bool closed() const { return fd_ < 0; }
  void close();

 private:
  static std::string masked_frame(uint8_t opcode, const std::string& payload);
  // Reads until `pending_` holds at least n bytes; false after the deadline or when the socket closed.
  bool fill(size_t n, std::chrono::steady_clock::time_point deadline);
  int fd_ = -1;
  int receive_buffer_ = 0;
  std::string pending_;  // bytes received and not yet taken as a whole frame
  std::string partial_;  // the fragments of a message whose last frame has not come yet
};

}  // namespace zuv::test
