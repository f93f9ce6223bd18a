// What the bridge holds is bounded: windows that do not read, connections, running out of file
// descriptors.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/resource.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "bridge_helpers.h"
#include "program.h"
#include "ws_client.h"

namespace zuv::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr size_t kMiB = size_t{1} << 20;

// The program's peak resident memory, from /proc.
size_t peak_rss_bytes(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  return 0;
}

size_t open_descriptors(pid_t pid) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) ++n;
  return n;
}


size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(BridgeLimits, WindowsThatDoNotReadCannotTakeTheProgramToGigabytes) {
  Program p;
  ASSERT_NE(p.port(), 0);
  const fs::path file = p.home() / "four-mib.txt";
  write_file(file, std::string(4 * kMiB, 'x'));
  const std::string ask = invoke_message(1, "read_file_text", {{"path", file.string()}});
  std::vector<std::unique_ptr<WsClient>> stuck;
  for (int w = 0; w < 20; ++w) {
    auto ws = std::make_unique<WsClient>();
    ASSERT_EQ(ws->connect_as(p.port(), "bandmap", p.token()), 101);
    ws->send_text(R"({"op":"listen","event":"zuv:entry"})");
    std::string burst;
    for (int i = 0; i < 20; ++i) burst += WsClient::text_frame(ask);
    ws->send_raw(burst);  // 80 MiB of replies asked for, none read
    stuck.push_back(std::move(ws));
  }
  // A window that reads is still answered; its read comes after all of theirs on the blocking pool.
  WsClient reader;
  ASSERT_EQ(reader.connect_as(p.port(), "main", p.token()), 101);
  for (int i = 0; i < 50; ++i) reader.send_text(R"({"op":"emit","event":"zuv:entry","payload":")" + std::string(64 << 10, 'e') + R"("})");
  json r = invoke(reader, 2, "read_file_text", {{"path", file.string()}});
  EXPECT_FALSE(r.is_null());
  EXPECT_EQ(invoke(reader, 3, "get_rtty_config", json::object())["id"], 3);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  size_t peak = peak_rss_bytes(p.pid());
  std::printf("peak resident memory with 20 windows that do not read: %zu kMiB\n", peak / kMiB);
  EXPECT_LT(peak, 600 * kMiB);
}

TEST(BridgeLimits, ConnectionsBeyondTheCapWaitForAFreeOne) {
  Program p;
  ASSERT_NE(p.port(), 0);
  std::vector<std::unique_ptr<WsClient>> windows;
  for (int i = 0; i < 32; ++i) {
    windows.push_back(std::make_unique<WsClient>());
    ASSERT_EQ(windows.back()->connect_as(p.port(), "log", p.token()), 101) << i;
  }
  // The 33rd waits in the listening queue, unanswered...
  int fd = connect_loopback(p.port());
  ASSERT_GE(fd, 0);
  const std::string get = "GET /favicon.png HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(p.port()) +
                          "\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(::send(fd, get.data(), get.size(), MSG_NOSIGNAL), ssize_t(get.size()));
  pollfd pf{fd, POLLIN, 0};
  EXPECT_EQ(::poll(&pf, 1, 500), 0);
  // ...until a window goes.
  windows.pop_back();
  EXPECT_EQ(::poll(&pf, 1, 10000), 1);
  char head[16] = {};
  EXPECT_GT(::recv(fd, head, sizeof head - 1, 0), 0);
  EXPECT_EQ(std::string(head).rfind("HTTP/1.1 200", 0), 0u) << head;
  ::close(fd);
}

TEST(BridgeLimits, RunningOutOfDescriptorsNeitherSpinsNorFloodsTheLog) {
  Program p;
  ASSERT_NE(p.port(), 0);
  WsClient open;
  ASSERT_EQ(open.connect_as(p.port(), "main", p.token()), 101);
  rlimit old{};
  ASSERT_EQ(::prlimit(p.pid(), RLIMIT_NOFILE, nullptr, &old), 0);
  rlimit tight = old;
  tight.rlim_cur = open_descriptors(p.pid()) + 2;
  ASSERT_EQ(::prlimit(p.pid(), RLIMIT_NOFILE, &tight, nullptr), 0);
  std::vector<int> waiting;
  for (int i = 0; i < 6; ++i) waiting.push_back(connect_loopback(p.port()));
  std::this_thread::sleep_for(std::chrono::seconds(3));
  // One warning for the whole time, not one per failed accept.
  EXPECT_LE(count(p.log(), "bridge: accept failed"), 2u) << p.log().substr(0, 2000);
  // The connection that was open is served all along.
  EXPECT_EQ(invoke(open, 1, "get_rtty_config", json::object())["id"], 1);
  for (int fd : waiting) ::close(fd);
  ASSERT_EQ(::prlimit(p.pid(), RLIMIT_NOFILE, &old, nullptr), 0);
  const std::string host = "Host: 127.0.0.1:" + std::to_string(p.port()) + "\r\n";
  EXPECT_EQ(http_exchange(p.port(), "GET / HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n").status, 200);
}

}  // namespace
}  // namespace zuv::test
