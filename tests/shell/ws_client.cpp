/*
 * Speaks HTTP and WebSocket over blocking loopback sockets, with poll bounding the waits for data.
 * An upgrade sends its request, reads the answer's head and leaves any bytes behind it in
 * `pending_`, where the frame reader starts. Reading then tops up `pending_` until a frame is
 * whole and gathers fragments in `partial_` until the final one. Outgoing messages are masked, as
 * the protocol demands of clients, and go out as one frame each.
 */
#include "ws_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <utility>

namespace zuv::test {

namespace {

// Loops because send may take only part of the data. An error ends it silently, so callers notice
// a lost connection at their next read; MSG_NOSIGNAL keeps a closed peer from killing the test
// process with SIGPIPE.
void send_all(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += size_t(n);
  }
}

// Reads until the end of the HTTP head; the rest stays in `rest`.
std::string read_head(int fd, std::string& rest, int timeout_ms) {
  std::string data;
  char buf[4096];
  // The timeout applies to each wait, not to the whole head, so a peer that keeps trickling bytes
  // can take longer.
  while (data.find("\r\n\r\n") == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) break;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    data.append(buf, size_t(n));
  }
  size_t end = data.find("\r\n\r\n");
  if (end == std::string::npos) return data;
  rest = data.substr(end + 4);
  return data.substr(0, end + 4);
}

int status_of(const std::string& head) {
  if (head.rfind("HTTP/1.1 ", 0) != 0) return 0;
  return std::atoi(head.c_str() + 9);
}

}  // namespace

int connect_loopback(uint16_t port, int receive_buffer) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Must come before connect, because the TCP handshake already announces a window based on this
  // buffer.
  if (receive_buffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The body ends when the peer closes or stays quiet for two seconds; Content-Length is not read,
// so a connection kept open costs that wait. Status 0 means no connection or no readable status
// line.
HttpAnswer http_exchange(uint16_t port, const std::string& request) {
  HttpAnswer a;
  int fd = connect_loopback(port);
  if (fd < 0) return a;
  send_all(fd, request);
  std::string rest;
  a.head = read_head(fd, rest, 5000);
  a.status = status_of(a.head);
  a.body = rest;
  char buf[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 2000) <= 0) break;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    a.body.append(buf, size_t(n));
  }
  ::close(fd);
  return a;
}

WsClient::~WsClient() { close(); }

void WsClient::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int WsClient::connect(uint16_t port, const std::string& target, const std::vector<Header>& headers,
                      const std::string& early) {
  // A fragment left from an earlier connection must not be glued to the first message of this one.
  partial_.clear();
  fd_ = connect_loopback(port, receive_buffer_);
  if (fd_ < 0) return 0;
  std::string req = "GET " + target + " HTTP/1.1\r\n";
  for (const auto& h : headers) req += h.name + ": " + h.value + "\r\n";
  req += "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
         "Sec-WebSocket-Version: 13\r\n\r\n";
  send_all(fd_, req + early);
  std::string head = read_head(fd_, pending_, 5000);
  int status = status_of(head);
  if (status != 101) {
    // Whatever the answer, a refused upgrade ends here.
    return status;
  }
  return status;
}

std::vector<Header> WsClient::browser_headers(uint16_t port) {
  return {{"Host", "127.0.0.1:" + std::to_string(port)}, {"Origin", "http://127.0.0.1:" + std::to_string(port)}};
}

// Label and token go into the target as they are, so a caller that needs percent-encoding must
// apply it first.
int WsClient::connect_as(uint16_t port, const std::string& label, const std::string& token) {
  return connect(port, "/ipc?label=" + label + "&token=" + token, browser_headers(port));
}

void WsClient::send_text(const std::string& text) {
  if (fd_ < 0) return;
  send_all(fd_, text_frame(text));
}

void WsClient::send_raw(const std::string& bytes) {
  if (fd_ >= 0) send_all(fd_, bytes);
}

std::string WsClient::text_frame(const std::string& text) { return masked_frame(0x1, text); }

std::string WsClient::binary_frame(const std::string& bytes) { return masked_frame(0x2, bytes); }

std::string WsClient::masked_frame(uint8_t opcode, const std::string& text) {
  std::string frame;
  // The high bit marks the final fragment, so a text frame starts with 0x81.
  frame.push_back(char(0x80 | opcode));
  size_t n = text.size();
  if (n < 126) {
    frame.push_back(char(0x80 | n));
  } else if (n < 65536) {
    // 126 announces a 16-bit length, high byte first: 300 bytes give 0x01 0x2c.
    frame.push_back(char(0x80 | 126));
    frame.push_back(char(n >> 8));
    frame.push_back(char(n & 0xff));
  } else {
    frame.push_back(char(0x80 | 127));
    for (int i = 7; i >= 0; --i) frame.push_back(char((uint64_t(n) >> (8 * i)) & 0xff));
  }
  // The fixed seed repeats the same masks on each run, and being static it moves on from frame to
  // frame.
  static std::mt19937 rng(12345);
  uint8_t mask[4];
  for (auto& m : mask) m = uint8_t(rng());
  frame.append(reinterpret_cast<char*>(mask), 4);
  size_t head = frame.size();
  frame.resize(head + n);
  for (size_t i = 0; i < n; ++i) frame[head + i] = char(text[i] ^ mask[i % 4]);
  return frame;
}

// May receive more than n bytes; the surplus stays in `pending_` for later frames. Bytes already
// buffered satisfy it even after the socket has closed.
bool WsClient::fill(size_t n, std::chrono::steady_clock::time_point deadline) {
  while (pending_.size() < n) {
    if (fd_ < 0) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, int(left.count())) <= 0) return false;
    char buf[65536];
    ssize_t r = ::recv(fd_, buf, sizeof buf, 0);
    if (r <= 0) {
      close();
      return false;
    }
    pending_.append(buf, size_t(r));
  }
  return true;
}

std::optional<std::string> WsClient::read_text(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // A frame leaves `pending_` only when it is whole: a call that times out halfway through one
  // keeps its bytes for the next call, which then reads on from the frame's start.
  for (;;) {
    if (!fill(2, deadline)) return std::nullopt;
    const auto byte = [&](size_t i) { return uint8_t(pending_[i]); };
    const uint8_t opcode = byte(0) & 0x0f;
    const bool fin = byte(0) & 0x80;
    uint64_t len = byte(1) & 0x7f;
    // Server frames carry no mask, so the payload follows the length directly: two bytes of head,
    // plus two or eight of extended length.
    const size_t head = len == 126 ? 4 : len == 127 ? 10 : 2;
    if (!fill(head, deadline)) return std::nullopt;
    if (len == 126) {
      len = (uint64_t(byte(2)) << 8) | byte(3);
    } else if (len == 127) {
      len = 0;
      for (size_t i = 2; i < 10; ++i) len = (len << 8) | byte(i);
    }
    if (!fill(head + len, deadline)) return std::nullopt;
    std::string payload = pending_.substr(head, len);
    pending_.erase(0, head + len);
    if (opcode == 0x8) {
      close();
      return std::nullopt;
    }
    // Control frames may arrive between the fragments of a message, so they are skipped before
    // `partial_` is touched.
    if (opcode == 0x9 || opcode == 0xA) continue;  // pings are answered by nobody here; fine for tests
    // The opcode is not looked at further, so continuation frames join here and a binary message
    // is returned just like text.
    partial_ += payload;
    if (fin) return std::exchange(partial_, {});
  }
}

}  // namespace zuv::test
