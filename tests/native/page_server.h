// A small HTTP server on 127.0.0.1 for the native-window tests: it serves one test page for every
// address and records the reports the pages send back (GET /report?...).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zuv::testing {

// The page reports "loaded" with the value of the local-storage key "zuv-test" (or "none"), every
// storage event as "storage" with key=value, and writes "from-<label>" under "zuv-test" first when
// its address carries mode=write; with close=1 it closes its window once it has reported.
inline const char* kTestPage = R"(<!doctype html><html><head><meta charset="utf-8"><title>test page</title></head>
<body style="background:#1d3557;color:#f1faee;font:40px sans-serif"><h1 id="h">ZUV-RTTY test page</h1>
<script>
const q = new URLSearchParams(location.search);
const label = q.get('label');
document.getElementById('h').textContent = 'window ' + label;
function report(kind, value) {
  return fetch('/report?label=' + label + '&kind=' + kind + '&value=' + encodeURIComponent(value));
}
window.addEventListener('storage', e => report('storage', e.key + '=' + e.newValue));
if (q.get('mode') === 'write') localStorage.setItem('zuv-test', 'from-' + label);
report('loaded', localStorage.getItem('zuv-test') ?? 'none').then(() => { if (q.get('close')) window.close(); });
</script></body></html>)";

class PageServer {
 public:
  PageServer() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd_, 16);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~PageServer() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }

  // Waits until a report containing `needle` arrived; true when it did.
  bool wait_report(const std::string& needle, std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::unique_lock lk(m_);
    return cv_.wait_for(lk, limit, [&] {
      for (const auto& r : reports_)
        if (r.find(needle) != std::string::npos) return true;
      return false;
    });
  }
  std::vector<std::string> reports() {
    std::lock_guard lk(m_);
    return reports_;
  }

 private:
  void serve() {
    while (!stop_) {
      const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) {
        if (stop_) return;
        continue;
      }
      std::string req;
      char buf[4096];
      while (req.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0) break;
        req.append(buf, static_cast<size_t>(n));
      }
      const auto sp1 = req.find(' ');
      const auto sp2 = req.find(' ', sp1 + 1);
      const std::string target = sp1 == std::string::npos ? "" : req.substr(sp1 + 1, sp2 - sp1 - 1);
      std::string resp;
      if (target.rfind("/report?", 0) == 0) {
        {
          std::lock_guard lk(m_);
          reports_.push_back(decode(target.substr(8)));
        }
        cv_.notify_all();
        resp = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
      } else {
        const std::string body = kTestPage;
        resp = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
               "Connection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
      }
      (void)!write(c, resp.data(), resp.size());
      close(c);
    }
  }
  static std::string decode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '%' && i + 2 < s.size()) {
        out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        out += s[i];
      }
    }
    return out;
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> reports_;
};

}  // namespace zuv::testing
