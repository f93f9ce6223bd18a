// The bridge of the real program, driven over loopback the way the windows drive it.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <set>
#include <thread>

#include "bridge_helpers.h"
#include "program.h"
#include "ws_client.h"

namespace zuv::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(Bridge, FirstLineIsThePageAddressWithItsToken) {
  Program p;
  ASSERT_NE(p.port(), 0) << "first line: " << p.first_line();
  EXPECT_EQ(p.first_line(), "http://127.0.0.1:" + std::to_string(p.port()) + "/?token=" + p.token());
  Program q;
  EXPECT_NE(p.token(), q.token());
}

TEST(Bridge, RefusedUpgradesGet403AndRunNothing) {
  Program p;
  ASSERT_NE(p.port(), 0);
  const std::string port = std::to_string(p.port());
  const std::string host = "127.0.0.1:" + port, origin = "http://127.0.0.1:" + port;
  const std::string wrong_token(64, '0');
  struct Case {
    const char* why;
    std::string target;
    std::vector<Header> headers;
  };
  const std::vector<Case> cases = {
      {"no token", "/ipc?label=main", {{"Host", host}, {"Origin", origin}}},
      {"wrong token", "/ipc?label=main&token=" + wrong_token, {{"Host", host}, {"Origin", origin}}},
      {"foreign origin", "/ipc?label=main&token=" + p.token(), {{"Host", host}, {"Origin", "http://evil.example"}}},
      {"no origin", "/ipc?label=main&token=" + p.token(), {{"Host", host}}},
      {"foreign host", "/ipc?label=main&token=" + p.token(), {{"Host", "evil.example:" + port}, {"Origin", origin}}},
      {"unknown label", "/ipc?label=popup&token=" + p.token(), {{"Host", host}, {"Origin", origin}}},
  };
  int n = 0;
  for (const auto& c : cases) {
    const fs::path marker = p.home() / ("ran-" + std::to_string(n++) + ".txt");
    WsClient ws;
    EXPECT_EQ(ws.connect(p.port(), c.target, c.headers), 403) << c.why;
    // A command sent anyway, right behind the refused upgrade, must not run.
    ws.send_text(json{{"op", "invoke"}, {"id", 1}, {"cmd", "save_file_text"},
                      {"args", {{"path", marker.string()}, {"content", "x"}}}}
                     .dump());
    EXPECT_FALSE(ws.read_text(std::chrono::milliseconds(300)).has_value()) << c.why;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(marker)) << c.why;
  }
  // The same command through an accepted socket runs.
  WsClient ok;
  ASSERT_EQ(ok.connect_as(p.port(), "main", p.token()), 101);
  const fs::path marker = p.home() / "ran-ok.txt";
  auto r = invoke(ok, 7, "save_file_text", {{"path", marker.string()}, {"content", "x"}});
  EXPECT_EQ(r, (json{{"op", "reply"}, {"id", 7}, {"ok", nullptr}}));
  EXPECT_TRUE(fs::exists(marker));
}

TEST(Bridge, CommandsEventsAndWindowToWindowEvents) {
  Program p;
  ASSERT_NE(p.port(), 0);
  WsClient main, log, map;
  ASSERT_EQ(main.connect_as(p.port(), "main", p.token()), 101);
  ASSERT_EQ(log.connect_as(p.port(), "log", p.token()), 101);
  ASSERT_EQ(map.connect_as(p.port(), "bandmap", p.token()), 101);

  // Commands: a reply per id, errors as text.
  auto cfg = invoke(main, 1, "get_rtty_config", json::object());
  ASSERT_TRUE(cfg.contains("ok")) << cfg.dump();
  EXPECT_EQ(cfg["ok"]["baud"].dump(), "45.45");
  EXPECT_EQ(cfg["ok"]["mark_hz"], 2125);
  EXPECT_EQ(invoke(main, 2, "SET_TX_LEVEL", {{"pct", 5}}),
            (json{{"op", "reply"}, {"id", 2}, {"err", "command SET_TX_LEVEL not found"}}));
  EXPECT_EQ(invoke(log, 3, "set_tx_level", {{"pct", 1.5}})["err"],
            "invalid args `pct` for command `set_tx_level`: invalid type: floating point `1.5`, expected u32");
  EXPECT_EQ(invoke(log, 4, "set_tx_level", {{"pct", 150}})["ok"], nullptr);

  // Listening, confirmed by the back end, then window-to-window events.
  for (WsClient* ws : {&main, &log}) {
    ws->send_text(R"({"op":"listen","event":"zuv:entry","id":10})");
    EXPECT_EQ(next_reply(*ws)["id"], 10);
  }
  main.send_text(R"({"op":"emit","event":"zuv:entry","payload":{"call":"I2ABC","band":"20m"}})");
  for (WsClient* ws : {&main, &log}) {  // the sender receives its own event too
    auto ev = json::parse(ws->read_text().value_or("{}"));
    EXPECT_EQ(ev["op"], "event");
    EXPECT_EQ(ev["event"], "zuv:entry");
    EXPECT_TRUE(ev["id"].is_number_integer());
    EXPECT_EQ(ev["payload"], (json{{"call", "I2ABC"}, {"band", "20m"}}));
  }
  // Addressed to one label: only that window.
  main.send_text(R"({"op":"emit","event":"zuv:entry","payload":null,"target":"log"})");
  auto ev = json::parse(log.read_text().value_or("{}"));
  EXPECT_EQ(ev["target"], "log");
  EXPECT_EQ(ev["payload"], nullptr);
  // A window that does not listen, and the sender that was not addressed, get nothing: their next
  // frame is the reply to a later command.
  map.send_text(R"({"op":"emit","event":"zuv:entry","payload":1})");
  EXPECT_EQ(json::parse(log.read_text().value_or("{}"))["payload"], 1);
  EXPECT_EQ(json::parse(main.read_text().value_or("{}"))["payload"], 1);
  EXPECT_EQ(invoke(map, 20, "get_rtty_config", json::object())["id"], 20);
  EXPECT_EQ(invoke(main, 21, "get_rtty_config", json::object())["id"], 21);

  // After unlisten the events stop.
  log.send_text(R"({"op":"unlisten","event":"zuv:entry","id":30})");
  EXPECT_EQ(next_reply(log)["id"], 30);
  main.send_text(R"({"op":"emit","event":"zuv:entry","payload":2})");
  EXPECT_EQ(json::parse(main.read_text().value_or("{}"))["payload"], 2);
  EXPECT_EQ(invoke(log, 31, "get_rtty_config", json::object())["id"], 31);

  // The shell's own operations.
  log.send_text(R"({"op":"info","id":40})");
  auto info = next_reply(log);
  EXPECT_EQ(info["ok"], (json{{"version", "2.1.9"}, {"label", "log"}, {"native", false}}));
  log.send_text(R"({"op":"window","id":41,"action":"create","label":"settings","title":"x","width":900,"height":600})");
  EXPECT_EQ(next_reply(log)["ok"], (json{{"native", false}}));
  log.send_text(R"({"op":"window","id":42,"action":"exists","label":"bandmap"})");
  EXPECT_EQ(next_reply(log)["ok"], true);
  log.send_text(R"({"op":"window","id":43,"action":"exists","label":"cluster"})");
  EXPECT_EQ(next_reply(log)["ok"], false);
  log.send_text(R"({"op":"emit","event":"bad name!","payload":1,"id":44})");
  EXPECT_EQ(next_reply(log)["err"], "invalid event name: 1 to 128 ASCII letters, digits, `-`, `/`, `:` or `_`");
  // A link is handed to the system only as it was shown: no line breaks or other control characters.
  for (const char* url : {R"(https://example.org/a\nb)", R"(mailto:op@example.org?subject=x\r\nBcc:y)",
                          R"(http://example.org/\u0000.html)"}) {
    log.send_text(std::string(R"({"op":"open_url","id":45,"url":")") + url + "\"}");
    EXPECT_EQ(next_reply(log)["err"], "web address contains a control character") << url;
  }
}

TEST(Bridge, ServesThePageOnlyUnderOurHost) {
  Program p;
  ASSERT_NE(p.port(), 0);
  const std::string host = "Host: 127.0.0.1:" + std::to_string(p.port()) + "\r\n";
  auto page = http_exchange(p.port(), "GET / HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.head.find("text/html"), std::string::npos);
  EXPECT_NE(page.body.find("<html"), std::string::npos);
  for (const char* file : {"/favicon.png", "/cty.dat"}) {
    auto a = http_exchange(p.port(), std::string("GET ") + file + " HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n");
    EXPECT_EQ(a.status, 200) << file;
    EXPECT_FALSE(a.body.empty()) << file;
  }
  EXPECT_EQ(http_exchange(p.port(), "GET /nothing.js HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n").status, 404);
  EXPECT_EQ(http_exchange(p.port(), "GET / HTTP/1.1\r\nHost: evil.example\r\nConnection: close\r\n\r\n").status, 403);
  EXPECT_EQ(http_exchange(p.port(), "POST / HTTP/1.1\r\n" + host + "Content-Length: 0\r\nConnection: close\r\n\r\n").status,
            405);
}

TEST(Bridge, RequestsNamingTwoHostsOrOriginsAreRefused) {
  Program p;
  ASSERT_NE(p.port(), 0);
  const std::string port = std::to_string(p.port());
  const Header host{"Host", "127.0.0.1:" + port}, origin{"Origin", "http://127.0.0.1:" + port};
  const std::string ipc = "/ipc?label=main&token=" + p.token();
  // Each of the two would pass alone; which one counts would be a guess.
  const std::vector<std::vector<Header>> twice = {
      {host, {"Host", "evil.example:" + port}, origin},
      {{"Host", "evil.example:" + port}, host, origin},
      {host, origin, {"Origin", "http://evil.example"}},
      {host, origin, origin},
  };
  for (const auto& headers : twice) {
    WsClient ws;
    EXPECT_EQ(ws.connect(p.port(), ipc, headers), 400) << headers[0].value << " " << headers[1].value;
  }
  const std::string page = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nHost: evil.example\r\n\r\n";
  EXPECT_EQ(http_exchange(p.port(), page).status, 400);
}

TEST(Bridge, FramesSentWithTheUpgradeAreKept) {
  Program p;
  ASSERT_NE(p.port(), 0);
  // The first requests travel in the same write as the upgrade, before its answer was seen.
  std::string early = WsClient::text_frame(invoke_message(1, "get_rtty_config", json::object())) +
                      WsClient::text_frame(R"({"op":"info","id":2})");
  WsClient ws;
  ASSERT_EQ(ws.connect(p.port(), "/ipc?label=log&token=" + p.token(), WsClient::browser_headers(p.port()), early), 101);
  std::set<long long> ids;
  for (int i = 0; i < 2; ++i) {
    json r = next_reply(ws, std::chrono::seconds(10));
    ASSERT_TRUE(r.contains("ok")) << r.dump();
    ids.insert(r["id"].get<long long>());
  }
  EXPECT_EQ(ids, (std::set<long long>{1, 2}));
}

TEST(Bridge, AWindowThatAsksForBatchesGetsTheEventsWaitingForItInOneFrameInOrder) {
  Program p;
  ASSERT_NE(p.port(), 0);
  WsClient batched, single, sender;
  // Clients that take their frames slowly: what the program sends them waits in its queues.
  batched.set_receive_buffer(4096);
  single.set_receive_buffer(4096);
  ASSERT_EQ(batched.connect_as(p.port(), "main", p.token()), 101);
  ASSERT_EQ(single.connect_as(p.port(), "log", p.token()), 101);
  ASSERT_EQ(sender.connect_as(p.port(), "bandmap", p.token()), 101);
  batched.send_text(R"({"op":"batch","id":1})");
  EXPECT_EQ(next_reply(batched), (json{{"op", "reply"}, {"id", 1}, {"ok", nullptr}}));
  for (WsClient* ws : {&batched, &single}) {
    ws->send_text(R"({"op":"listen","event":"zuv:pic","id":2})");
    EXPECT_EQ(next_reply(*ws)["id"], 2);
  }
  // A burst of events that the windows do not read at once, twice what the socket buffers of a
  // window may hold (4 MiB), within what may wait for it (8 MiB): some of them wait in the queues.
  constexpr int kEvents = 16;
  const std::string filler(500'000, 'x');
  std::string burst;
  for (int i = 0; i < kEvents; ++i)
    burst += WsClient::text_frame(json{{"op", "emit"}, {"event", "zuv:pic"}, {"payload", {{"n", i}, {"f", filler}}}}.dump());
  sender.send_raw(burst);
  // The sender's messages run in order: once its command is answered, every event was published.
  EXPECT_EQ(invoke(sender, 9, "get_rtty_config", json::object())["id"], 9);

  // What each window got: the events' numbers in the order they came, and how many frames held them.
  auto take = [&](WsClient& ws, bool& saw_batch) {
    std::vector<int> got;
    int frames = 0;
    while (got.size() < kEvents) {
      auto text = ws.read_text(std::chrono::seconds(20));
      if (!text) break;
      ++frames;
      json f = json::parse(*text);
      if (f.is_array()) saw_batch = true;
      for (const json& e : f.is_array() ? f : json::array({f})) {
        EXPECT_EQ(e["event"], "zuv:pic");
        got.push_back(e["payload"]["n"].get<int>());
      }
    }
    return std::pair{got, frames};
  };
  std::vector<int> want(kEvents);
  for (int i = 0; i < kEvents; ++i) want[i] = i;
  bool batches_main = false, batches_log = false;
  auto [main_got, main_frames] = take(batched, batches_main);
  auto [log_got, log_frames] = take(single, batches_log);
  EXPECT_EQ(main_got, want);
  EXPECT_EQ(log_got, want);
  EXPECT_TRUE(batches_main);
  EXPECT_LT(main_frames, kEvents);
  // A window that did not ask gets one object per frame, as before.
  EXPECT_FALSE(batches_log);
  EXPECT_EQ(log_frames, kEvents);
  // Replies still come, also inside a batch.
  batched.send_text(invoke_message(3, "get_rtty_config", json::object()));
  EXPECT_EQ(next_reply_in_batches(batched)["id"], 3);
}

TEST(Bridge, EventsThatComeSoonAfterAMessageToABatchWindowWaitAndTravelTogetherAndAnAnswerKeepsItsPlace) {
  // A pace long enough that what is sent within it surely comes within it, however busy the machine.
  ProgramOptions options;
  options.env = {"ZUV_BATCH_GAP_MS=2000"};
  Program p(options);
  ASSERT_NE(p.port(), 0);
  WsClient win, sender;
  ASSERT_EQ(win.connect_as(p.port(), "main", p.token()), 101);
  ASSERT_EQ(sender.connect_as(p.port(), "bandmap", p.token()), 101);
  win.send_text(R"({"op":"batch","id":1})");
  EXPECT_EQ(next_reply(win)["id"], 1);
  win.send_text(R"({"op":"listen","event":"zuv:pic","id":2})");
  EXPECT_EQ(next_reply(win)["id"], 2);
  auto emit = [](int n) { return WsClient::text_frame(json{{"op", "emit"}, {"event", "zuv:pic"}, {"payload", n}}.dump()); };
  // What one message held: event numbers, and -id for an answer.
  auto next_message = [&win] {
    std::vector<long long> got;
    if (auto text = win.read_text(std::chrono::seconds(10))) {
      json f = json::parse(*text);
      for (const json& e : f.is_array() ? f : json::array({f})) {
        if (e["op"] == "event") got.push_back(e["payload"].get<long long>());
        else if (e["op"] == "reply") got.push_back(-e["id"].get<long long>());
      }
    }
    return got;
  };

  // The first event goes at once; the next two, published right after it, wait for the window's
  // pace and come together.
  sender.send_raw(emit(1));
  EXPECT_EQ(next_message(), std::vector<long long>{1});
  sender.send_raw(emit(2) + emit(3));
  EXPECT_EQ(next_message(), (std::vector<long long>{2, 3}));
  // An answer comes after the events published before it, in the same message.
  sender.send_raw(emit(4));
  // The sender's messages run in order: once its command is answered, the event was published.
  EXPECT_EQ(invoke(sender, 8, "get_rtty_config", json::object())["id"], 8);
  win.send_text(invoke_message(7, "get_rtty_config", json::object()));
  std::vector<long long> got;
  while (got.size() < 2) {
    auto m = next_message();
    if (m.empty()) break;
    got.insert(got.end(), m.begin(), m.end());
  }
  EXPECT_EQ(got, (std::vector<long long>{4, -7}));
}

// An answer never waits for the pace of a window that takes batches: measured against that pace
// in the same run, not against a fixed time.
TEST(Bridge, AnAnswerToABatchWindowDoesNotWaitForItsPace) {
  // A pace well above what a busy machine adds to an answer.
  ProgramOptions options;
  options.env = {"ZUV_BATCH_GAP_MS=400"};
  Program p(options);
  ASSERT_NE(p.port(), 0);
  WsClient win;
  ASSERT_EQ(win.connect_as(p.port(), "main", p.token()), 101);
  win.send_text(R"({"op":"batch","id":1})");
  ASSERT_EQ(next_reply(win)["id"], 1);
  win.send_text(R"({"op":"listen","event":"zuv:tick","id":2})");
  ASSERT_EQ(next_reply(win)["id"], 2);
  const std::string tick = R"({"op":"emit","event":"zuv:tick","payload":0})";
  using Clock = std::chrono::steady_clock;
  auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::vector<double> paced, answered;
  for (int round = 0; round < 15; ++round) {
    // An event goes at once; one right after it waits for the window's pace.
    win.send_text(tick);
    ASSERT_TRUE(win.read_text());
    auto after_message = Clock::now();
    win.send_text(tick);
    ASSERT_TRUE(win.read_text());
    paced.push_back(ms(Clock::now() - after_message));
    // A question right after a message of events: its answer does not wait for that pace.
    after_message = Clock::now();
    win.send_text(R"({"op":"info","id":)" + std::to_string(100 + round) + "}");
    ASSERT_FALSE(next_reply_in_batches(win).is_null());
    answered.push_back(ms(Clock::now() - after_message));
  }
  EXPECT_LT(median(answered), median(paced) / 2) << "paced " << median(paced) << " ms";
}

TEST(Bridge, SigtermEndsTheProgramWithCodeZero) {
  Program p;
  ASSERT_NE(p.port(), 0);
  WsClient ws;
  ASSERT_EQ(ws.connect_as(p.port(), "main", p.token()), 101);
  EXPECT_EQ(p.terminate_and_wait(), 0);
}

}  // namespace
}  // namespace zuv::test
