// What the bridge holds is bounded: what one message may cost, windows that do not read, the names
// a window listens to, connections with and without the token, running out of file descriptors.
// A test of a limit caps the program's memory first, so that a limit that does not hold fails its
// test instead of taking the machine's memory.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/resource.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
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

// Each test starts its own Program, connects WsClient windows or plain loopback sockets to its
// port, and judges the bridge from outside: by reply frames, HTTP statuses, log text, open
// descriptors or memory. Load is pushed first, and a cheap command such as get_rtty_config then
// shows that the sockets are still served. Where memory is capped, the cap comes after the program
// has started and before the load. The big messages are built in the test process, so their text
// weighs on the program only once it arrives.
constexpr size_t kMiB = size_t{1} << 20;

// Lists /proc/<pid>/fd, one entry per open descriptor. The listing is opened by the test process,
// so it does not add to the count of another pid. It throws when that process is gone.
size_t open_descriptors(pid_t pid) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) ++n;
  return n;
}


// The search resumes one character after each hit, so overlapping matches count: "aa" is found
// twice in "aaa".
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// 20 windows ask for 20 replies of 4 MiB each, 1600 MiB in all, while the peak must stay under 600
// MiB. Holding every reply until its window reads would fail the last check.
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
    // Listening makes these windows targets of the events emitted below, so events pile up for
    // them on top of the file replies.
    ws->send_text(R"({"op":"listen","event":"zuv:entry"})");
    std::string burst;
    for (int i = 0; i < 20; ++i) burst += WsClient::text_frame(ask);
    ws->send_raw(burst);  // 80 MiB of replies asked for, none read
    stuck.push_back(std::move(ws));
  }
  // A window that reads is still answered; its read comes after all of theirs on the blocking pool.
  WsClient reader;
  ASSERT_EQ(reader.connect_as(p.port(), "main", p.token()), 101);
  // 50 events of 64 KiB are about 3 MiB for each of the 20 listeners. They carry no id, so the
  // next reply this window sees belongs to request 2.
  for (int i = 0; i < 50; ++i) reader.send_text(R"({"op":"emit","event":"zuv:entry","payload":")" + std::string(64 << 10, 'e') + R"("})");
  json r = invoke(reader, 2, "read_file_text", {{"path", file.string()}});
  EXPECT_FALSE(r.is_null());
  EXPECT_EQ(invoke(reader, 3, "get_rtty_config", json::object())["id"], 3);
  // Leaves time for buffers that are still filling to show in the peak.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  size_t peak = p.peak_resident_bytes();
  std::printf("peak resident memory with 20 windows that do not read: %zu kMiB\n", peak / kMiB);
  EXPECT_LT(peak, 600 * kMiB);
}

// 32 windows take every place. The next one must be kept waiting rather than refused, and must get
// its 101 once a place is free.
TEST(BridgeLimits, WindowsBeyondTheCapWaitForAFreeOneAndPageFilesAreServedMeanwhile) {
  Program p;
  ASSERT_NE(p.port(), 0);
  std::vector<std::unique_ptr<WsClient>> windows;
  for (int i = 0; i < 32; ++i) {
    windows.push_back(std::make_unique<WsClient>());
    ASSERT_EQ(windows.back()->connect_as(p.port(), "log", p.token()), 101) << i;
  }
  // The 33rd window's upgrade is not answered...
  int fd = connect_loopback(p.port());
  ASSERT_GE(fd, 0);
  const std::string upgrade = "GET /ipc?label=main&token=" + p.token() + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                              std::to_string(p.port()) + "\r\nOrigin: http://127.0.0.1:" + std::to_string(p.port()) +
                              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  // Sent over a plain socket because the test has to see that no answer comes, while connect_as
  // reports the status of one.
  ASSERT_EQ(::send(fd, upgrade.data(), upgrade.size(), MSG_NOSIGNAL), ssize_t(upgrade.size()));
  pollfd pf{fd, POLLIN, 0};
  // poll returns 0 when the time runs out, so half a second passes without a byte or a hang-up.
  EXPECT_EQ(::poll(&pf, 1, 500), 0);
  // ...while page files are served...
  const std::string host = "Host: 127.0.0.1:" + std::to_string(p.port()) + "\r\n";
  EXPECT_EQ(http_exchange(p.port(), "GET /favicon.png HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n").status, 200);
  // ...until a window goes.
  windows.pop_back();
  EXPECT_EQ(::poll(&pf, 1, 20000), 1);
  char head[16] = {};
  // One byte stays zero to end the string. The 15 that may be read are enough for the 12 of
  // "HTTP/1.1 101".
  EXPECT_GT(::recv(fd, head, sizeof head - 1, 0), 0);
  EXPECT_EQ(std::string(head).rfind("HTTP/1.1 101", 0), 0u) << head;
  ::close(fd);
}

TEST(BridgeLimits, ConnectionsWithoutTheTokenNeverKeepAWindowOut) {
  Program p;
  ASSERT_NE(p.port(), 0);
  // Taken before the idle connections exist, so the later difference covers what the program holds
  // for them and for the one window.
  const size_t descriptors = open_descriptors(p.pid());
  // Any local process may open connections and send nothing, or half a request.
  std::vector<int> idle;
  for (int i = 0; i < 300; ++i) {
    int fd = connect_loopback(p.port());
    ASSERT_GE(fd, 0) << i;
    // Every third connection, 100 of the 300, sends a request line without the blank line that
    // ends a request; the others stay silent.
    if (i % 3 == 0) ::send(fd, "GET / HTTP/1.1\r\n", 16, MSG_NOSIGNAL);
    idle.push_back(fd);
  }
  // Connects while all 300 are still open: with the token, a window must get in past them.
  WsClient window;
  EXPECT_EQ(window.connect_as(p.port(), "main", p.token()), 101);
  EXPECT_EQ(invoke(window, 1, "get_rtty_config", json::object())["id"], 1);
  // They hold a bounded number of the program's descriptors, whatever their number.
  EXPECT_LT(open_descriptors(p.pid()), descriptors + 80);
  for (int fd : idle) ::close(fd);
}

TEST(BridgeLimits, RefusedUpgradesAreLoggedAtMostOncePerInterval) {
  Program p;
  ASSERT_NE(p.port(), 0);
  for (int i = 0; i < 300; ++i) {
    WsClient ws;
    ASSERT_EQ(ws.connect_as(p.port(), "main", std::string(64, 'b')), 403) << i;
  }
  WsClient ws;
  ASSERT_EQ(ws.connect_as(p.port(), "main", p.token()), 101);
  // A full round trip first, so the log is read after the program has gone on from the refusals.
  // Two lines are allowed below, as the loop may run into a second interval.
  EXPECT_EQ(invoke(ws, 1, "get_rtty_config", json::object())["id"], 1);
  EXPECT_LE(count(p.log(), "command socket refused"), 2u) << p.log().substr(0, 2000);
}

TEST(BridgeLimits, WhatOneMessageMayCostIsBoundedAndEveryMessageIsAnswered) {
  Program p;
  ASSERT_NE(p.port(), 0);
  ASSERT_TRUE(p.limit_memory(600 * kMiB));
  WsClient ws;
  ASSERT_EQ(ws.connect_as(p.port(), "main", p.token()), 101);
  // This window listens to the event it will emit, so the 60 MB payload also travels back to it.
  // next_reply passes over event frames.
  ws.send_text(R"({"op":"listen","event":"zuv:big","id":1})");
  ASSERT_EQ(next_reply(ws)["id"], 1);
  const std::string too_many = "request too large (more than 262144 JSON values)";
  struct Case {
    const char* why;
    std::string message;
    std::string error;  // empty: answered with null
  };
  // The first case holds 20 million values and still gets no error: an event's payload is not held
  // to the 262144 limit. The third puts its values outside "args", which shows that the limit
  // covers the rest of the message too. All three stay below the 64 MiB a message may have, so
  // size alone does not refuse them.
  const std::vector<Case> cases = {
      {"an event of 20 million empty objects (60 MB) travels as written",
       R"({"op":"emit","event":"zuv:big","id":2,"payload":[)" + repeated("{}", 20'000'000) + "]}", ""},
      {"an argument of 10 million large numbers",
       R"({"op":"invoke","cmd":"set_own_calls","id":3,"args":{"calls":[)" + repeated("1e308", 10'000'000) + "]}}",
       too_many},
      {"values beside the arguments",
       R"({"op":"info","id":4,"junk":[)" + repeated("{}", 5'000'000) + "]}", too_many},
  };
  for (const auto& c : cases) {
    ws.send_text(c.message);
    json r = next_reply(ws, std::chrono::seconds(120));
    ASSERT_FALSE(r.is_null()) << c.why << ": no answer";
    if (c.error.empty()) EXPECT_EQ(r["ok"], nullptr) << c.why << ": " << r.dump();
    else EXPECT_EQ(r["err"], c.error) << c.why;
  }
  // Four windows at once, 15 MB each.
  std::vector<std::unique_ptr<WsClient>> four;
  for (int i = 0; i < 4; ++i) {
    four.push_back(std::make_unique<WsClient>());
    ASSERT_EQ(four.back()->connect_as(p.port(), "log", p.token()), 101);
  }
  const std::string fifteen = R"({"op":"emit","event":"zuv:big","id":5,"payload":[)" + repeated("{}", 5'000'000) + "]}";
  std::vector<std::thread> senders;
  // One thread per window makes the four sends overlap. The captured references stay valid because
  // `four` is not changed and the threads are joined on the next line.
  for (auto& w : four) senders.emplace_back([&w, &fifteen] { w->send_text(fifteen); });
  for (auto& t : senders) t.join();
  for (auto& w : four) EXPECT_EQ(next_reply(*w, std::chrono::seconds(120)), (json{{"op", "reply"}, {"id", 5}, {"ok", nullptr}}));
  // The four events also go to this window, so their frames may come ahead of the reply;
  // next_reply skips them.
  EXPECT_EQ(invoke(ws, 6, "get_rtty_config", json::object())["id"], 6);
}

// 60 MiB of content is within the message limit, so it is the memory cap of 40 MiB that makes the
// program refuse it. Either an error for the id or a closed socket is accepted, but not silence,
// and the program must serve a command afterwards.
TEST(BridgeLimits, AMessageTheMemoryLeftCannotHoldIsAnsweredAndTheSocketServesOn) {
  Program p;
  ASSERT_NE(p.port(), 0);
  WsClient ws;
  ASSERT_EQ(ws.connect_as(p.port(), "main", p.token()), 101);
  EXPECT_EQ(invoke(ws, 1, "get_rtty_config", json::object())["id"], 1);
  ASSERT_TRUE(p.limit_memory(40 * kMiB));
  const fs::path file = p.home() / "big.txt";
  ws.send_text(invoke_message(2, "save_file_text", {{"path", file.string()}, {"content", std::string(60 * kMiB, 'x')}}));
  json r = next_reply(ws, std::chrono::seconds(120));
  if (r.is_null()) {
    // Not even a short answer could be made: the socket is closed, and the page connects again.
    ASSERT_TRUE(ws.closed()) << "neither answered nor closed";
    ASSERT_EQ(ws.connect_as(p.port(), "main", p.token()), 101);
  } else {
    EXPECT_EQ(r["id"], 2);
    // Only the start is compared, since the limit named after the size depends on the memory left.
    EXPECT_EQ(r["err"].get<std::string>().rfind("request too large (60.0 MiB", 0), 0u) << r.dump();
  }
  EXPECT_EQ(invoke(ws, 3, "get_rtty_config", json::object())["id"], 3);
  // A refused request must not leave even a partial file.
  EXPECT_FALSE(fs::exists(file));
}

// A whole log, as the page imports it, is read QSO by QSO: never as a document many times its text.
TEST(BridgeLimits, ALogOf250000QsosIsCreatedWithinAFewHundredMegabytes) {
  Program p;
  ASSERT_NE(p.port(), 0);
  // About 60 MB of text, close to the largest message the bridge takes. It is built before the cap
  // and outside the capped process.
  const std::string qsos = qsos_json(250000);
  ASSERT_TRUE(p.limit_memory(700 * kMiB));
  WsClient ws;
  ASSERT_EQ(ws.connect_as(p.port(), "log", p.token()), 101);
  ws.send_text(log_create_message(1, "Big", qsos));
  // Kept as text: the checks below need only its start and a count of the records, each of which
  // qsos_json opens with the same characters.
  std::string reply = next_reply_text(ws, std::chrono::seconds(180));
  ASSERT_FALSE(reply.empty()) << "no answer";
  ASSERT_EQ(reply.rfind(R"({"op":"reply","id":1,"ok":{"meta":)", 0), 0u) << reply.substr(0, 300);
  EXPECT_EQ(count(reply, R"({"id":"q)"), 250000u);
  json list = invoke(ws, 2, "log_list", json::object());
  ASSERT_TRUE(list.contains("ok")) << list.dump();
  // The new log is expected last in the list, after those that were there before.
  EXPECT_EQ(list["ok"]["logs"].back()["count"], 250000);
}

TEST(BridgeLimits, AWindowListensToABoundedNumberOfEventNames) {
  Program p;
  ASSERT_NE(p.port(), 0);
  ASSERT_TRUE(p.limit_memory(300 * kMiB));
  WsClient ws;
  ASSERT_EQ(ws.connect_as(p.port(), "main", p.token()), 101);
  std::string burst;
  // Names e0 to e299 with matching ids: 0 to 255 fill the 256 places and the remaining 44 must be
  // refused. The replies are expected in the order of the requests.
  for (int i = 0; i < 300; ++i)
    burst += WsClient::text_frame(json{{"op", "listen"}, {"event", "e" + std::to_string(i)}, {"id", i}}.dump());
  ws.send_raw(burst);
  int refused = 0;
  for (int i = 0; i < 300; ++i) {
    json r = next_reply(ws);
    ASSERT_EQ(r["id"], i);
    if (i < 256) EXPECT_EQ(r["ok"], nullptr) << i;
    else if (r["err"] == "too many events listened to (at most 256 per window)") ++refused;
  }
  EXPECT_EQ(refused, 44);
  // One character over the limit of 128. The window's places are already full, yet the error is
  // about the name, so the name is checked first.
  ws.send_text(json{{"op", "listen"}, {"event", std::string(129, 'n')}, {"id", 300}}.dump());
  EXPECT_EQ(next_reply(ws)["err"], "invalid event name: 1 to 128 ASCII letters, digits, `-`, `/`, `:` or `_`");
}

TEST(BridgeLimits, WindowsThatDoNotReadAreCutOffAndNeverStarveTheOnesThatDo) {
  Program p;
  ASSERT_NE(p.port(), 0);
  ASSERT_TRUE(p.limit_memory(1024 * kMiB));
  std::vector<std::unique_ptr<WsClient>> stalled;
  for (int i = 0; i < 20; ++i) {
    auto ws = std::make_unique<WsClient>();
    // A small buffer, set before connecting, lets the kernel take little, so the backlog builds up
    // in the program sooner.
    ws->set_receive_buffer(4096);
    ASSERT_EQ(ws->connect_as(p.port(), "bandmap", p.token()), 101);
    ws->send_text(R"({"op":"listen","event":"zuv:pic","id":1})");
    ASSERT_EQ(next_reply(*ws)["id"], 1);  // and never reads again
    stalled.push_back(std::move(ws));
  }
  WsClient reader, sender;
  ASSERT_EQ(reader.connect_as(p.port(), "log", p.token()), 101);
  ASSERT_EQ(sender.connect_as(p.port(), "main", p.token()), 101);
  reader.send_text(R"({"op":"listen","event":"zuv:pic","id":1})");
  ASSERT_EQ(next_reply(reader)["id"], 1);

  // 1500 events of 50 KB are 75 MB per listener. Kept for all 20 stalled windows that would be 1.5
  // GB, more than the cap of 1 GiB.
  constexpr int kEvents = 1500, kBurst = 50;
  // Raised by the reading thread and polled by the sending loop, hence atomic.
  std::atomic<int> got{0};
  std::thread reading([&] {
    while (got < kEvents) {
      auto text = reader.read_text(std::chrono::seconds(30));
      // Ends the thread after 30 seconds without a frame, so the join below cannot hang when
      // events are lost.
      if (!text) return;
      if (text->find(R"("event":"zuv:pic")") != std::string::npos) ++got;
    }
  });
  const std::string filler(50'000, 'f');
  bool kept_up = true;
  for (int sent = 0; sent < kEvents && kept_up; sent += kBurst) {
    // The reader is never more than two bursts behind: well within what may wait for it.
    for (int waited = 0; got < sent - kBurst && waited < 600; ++waited)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // With sent = 150, the loop waits until 100 events have arrived, then sends 50 more: at most
    // 100 events, about 5 MB, are outstanding. After a minute without catching up the test gives
    // up.
    kept_up = got >= sent - kBurst;
    std::string burst;
    for (int i = sent; i < sent + kBurst; ++i)
      burst += WsClient::text_frame(json{{"op", "emit"}, {"event", "zuv:pic"}, {"payload", {{"n", i}, {"f", filler}}}}.dump());
    sender.send_raw(burst);
  }
  // Joined before the assertion, because an ASSERT returns from the test and destroying a thread
  // that is still joinable ends the process.
  reading.join();
  ASSERT_TRUE(kept_up) << "the reading window fell behind: " << got << " events";
  EXPECT_EQ(got, kEvents);
  // The windows that did not read were cut off: their sockets end after what was already sent.
  for (auto& ws : stalled) {
    // Reads off what was sent before the cut. An empty result may also mean a timeout, so closed()
    // decides.
    while (ws->read_text(std::chrono::seconds(10))) {
    }
    EXPECT_TRUE(ws->closed());
  }
}

TEST(BridgeLimits, RunningOutOfDescriptorsNeitherSpinsNorFloodsTheLog) {
  Program p;
  ASSERT_NE(p.port(), 0);
  WsClient open;
  ASSERT_EQ(open.connect_as(p.port(), "main", p.token()), 101);
  rlimit old{};
  ASSERT_EQ(::prlimit(p.pid(), RLIMIT_NOFILE, nullptr, &old), 0);
  rlimit tight = old;
  // Room for two more descriptors, so the six connections below cannot all be accepted. Only the
  // soft limit is lowered, which lets it be raised again without privileges.
  tight.rlim_cur = open_descriptors(p.pid()) + 2;
  ASSERT_EQ(::prlimit(p.pid(), RLIMIT_NOFILE, &tight, nullptr), 0);
  std::vector<int> waiting;
  // These can connect although the program cannot accept them: the kernel completes the handshake
  // and queues them.
  for (int i = 0; i < 6; ++i) waiting.push_back(connect_loopback(p.port()));
  // Long enough for a loop that retries without pause to fill the log.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  // One warning for the whole time, not one per failed accept.
  EXPECT_LE(count(p.log(), "bridge: accept failed"), 2u) << p.log().substr(0, 2000);
  // The connection that was open is served all along.
  EXPECT_EQ(invoke(open, 1, "get_rtty_config", json::object())["id"], 1);
  for (int fd : waiting) ::close(fd);
  ASSERT_EQ(::prlimit(p.pid(), RLIMIT_NOFILE, &old, nullptr), 0);
  const std::string host = "Host: 127.0.0.1:" + std::to_string(p.port()) + "\r\n";
  // With the limit restored, a new connection must be accepted again without a restart.
  EXPECT_EQ(http_exchange(p.port(), "GET / HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n").status, 200);
}

}  // namespace
}  // namespace zuv::test
