// Every request that carries an id gets exactly one answer: also one that cannot be read, one whose
// reply is too large, one too large itself, and one beyond the window's limit of open requests.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <set>

#include "bridge_helpers.h"
#include "program.h"
#include "ws_client.h"

namespace zuv::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr size_t MiB = size_t{1} << 20;

TEST(BridgeAnswers, RequestsThatCannotBeReadGetAnErrorForTheirId) {
  Program p;
  ASSERT_NE(p.port(), 0);
  WsClient ws;
  ASSERT_EQ(ws.connect_as(p.port(), "main", p.token()), 101);
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  struct Case {
    const char* why;
    std::string message;
    std::string id;  // as it must come back
    std::string error_start;
  };
  const std::vector<Case> cases = {
      {"number beyond a double", R"({"op":"invoke","cmd":"set_tx_level","args":{"pct":1e400},"id":5})", "5",
       "invalid request: number out of range at line 1 column"},
      {"nested past the limit", R"({"op":"invoke","cmd":"set_own_calls","id":6,"args":{"calls":)" + deep + "}}", "6",
       "invalid request: recursion limit exceeded"},
      {"id before broken JSON", R"({"id":7,"op":"invoke","cmd":"set_tx_level","args":{"pct":tru}})", "7",
       "invalid request: expected ident"},
      {"cut short", R"({"op":"invoke","cmd":"set_tx_level","args":{"pct":1},"id":8)", "8",
       "invalid request: EOF while parsing an object"},
      {"escaped key", R"({"\u0069d":9,"op":"invoke","args":{"x":1e999}})", "9", "invalid request: number out of range"},
      {"largest id", R"({"op":"invoke","cmd":"set_tx_level","args":{"pct":1e400},"id":18446744073709551615})",
       "18446744073709551615", "invalid request: number out of range"},
      {"smallest id", R"({"op":"invoke","cmd":"set_tx_level","args":{"pct":1e400},"id":-9223372036854775808})",
       "-9223372036854775808", "invalid request: number out of range"},
      {"no op", R"({"id":10,"cmd":"set_tx_level"})", "10", "message without an op"},
  };
  for (const auto& c : cases) {
    ws.send_text(c.message);
    std::string text = next_reply_text(ws, std::chrono::seconds(10));
    ASSERT_FALSE(text.empty()) << c.why << ": no answer";
    EXPECT_NE(text.find(R"("id":)" + c.id + ","), std::string::npos) << c.why << ": " << text;
    json r = json::parse(text);
    ASSERT_TRUE(r.contains("err")) << c.why << ": " << text;
    EXPECT_EQ(r["err"].get<std::string>().rfind(c.error_start, 0), 0u) << c.why << ": " << r["err"];
  }
  // Frames that are not read as JSON text, with an id: answered too.
  const std::vector<Case> unread = {
      {"a byte-order mark", "\xEF\xBB\xBF{\"op\":\"info\",\"id\":12}", "12",
       "invalid request: expected value at line 1 column 1"},
      {"a binary frame", "", "13", "invalid request: a binary frame (a message is JSON text)"},
  };
  ws.send_text(unread[0].message);
  ws.send_raw(WsClient::binary_frame(R"({"op":"info","id":13})"));
  for (const auto& c : unread) {
    json r = next_reply(ws, std::chrono::seconds(10));
    ASSERT_FALSE(r.is_null()) << c.why << ": no answer";
    EXPECT_EQ(r["id"].dump(), c.id) << c.why;
    EXPECT_EQ(r.value("err", ""), c.error_start) << c.why;
  }
  // A readable request with the largest id: answered, the id as sent (not -1).
  ws.send_text(R"({"op":"invoke","cmd":"set_tx_level","args":{"pct":5},"id":18446744073709551615})");
  EXPECT_EQ(next_reply_text(ws), R"({"op":"reply","id":18446744073709551615,"ok":null})");

  // Half an emoji, as JSON.stringify writes it, is read as U+FFFD.
  const fs::path cut = p.home() / "cut.txt";
  ws.send_text(R"({"op":"invoke","id":11,"cmd":"save_file_text","args":{"path":")" + cut.string() +
               R"(","content":"73 \ud83d de \udc4d"}})");
  EXPECT_EQ(next_reply(ws)["ok"], nullptr);
  EXPECT_EQ(read_file(cut), "73 \xEF\xBF\xBD de \xEF\xBF\xBD");
}

TEST(BridgeAnswers, WhatTheFileCommandsAcceptTravelsAndTheRestIsRefusedUpFront) {
  Program p;
  ASSERT_NE(p.port(), 0);
  WsClient ws;
  ASSERT_EQ(ws.connect_as(p.port(), "main", p.token()), 101);

  // 30 MiB of line feeds: 60 MiB as a JSON string, which still fits one message.
  const fs::path feeds = p.home() / "feeds.txt";
  write_file(feeds, std::string(30 * MiB, '\n'));
  json r = invoke(ws, 1, "read_file_text", {{"path", feeds.string()}});
  ASSERT_TRUE(r.contains("ok")) << r.dump().substr(0, 300);
  EXPECT_EQ(r["ok"].get<std::string>().size(), 30 * MiB);

  // 40 MiB of quotes would take 80 MiB: refused with a clear error, and the socket stays.
  const fs::path quotes = p.home() / "quotes.txt";
  write_file(quotes, std::string(40 * MiB, '"'));
  r = invoke(ws, 2, "read_file_text", {{"path", quotes.string()}});
  EXPECT_EQ(r["err"], "read " + quotes.string() + ": file too large to send (80.0 MiB as JSON text, at most 63.0 MiB)");

  // 33 MiB of content arrives and is written.
  const fs::path saved = p.home() / "saved.txt";
  r = invoke(ws, 3, "save_file_text", {{"path", saved.string()}, {"content", std::string(33 * MiB, 'x')}});
  EXPECT_EQ(r["ok"], nullptr) << r.dump().substr(0, 300);
  EXPECT_EQ(fs::file_size(saved), 33 * MiB);

  // A request larger than a message is read past and answered; so is the next one.
  r = invoke(ws, 4, "save_file_text", {{"path", saved.string()}, {"content", std::string(65 * MiB, 'y')}});
  EXPECT_EQ(r["err"], "request too large (65.0 MiB, at most 64.0 MiB)");
  ws.send_text(R"({"op":"emit","event":"x","payload":")" + std::string(65 * MiB, 'z') + R"("})");  // no id: no answer
  EXPECT_EQ(invoke(ws, 5, "get_rtty_config", json::object())["id"], 5);
  EXPECT_EQ(fs::file_size(saved), 33 * MiB);
}

TEST(BridgeAnswers, ALogTheStoreAcceptsIsOpenedWhole) {
  Program p;
  ASSERT_NE(p.port(), 0);
  WsClient ws;
  ASSERT_EQ(ws.connect_as(p.port(), "log", p.token()), 101);
  const std::string big = qsos_json(180000);  // about 45 MiB
  ASSERT_GT(big.size(), 40 * MiB);
  ws.send_text(log_create_message(1, "Big", big));
  json created = next_reply(ws, std::chrono::seconds(60));
  ASSERT_TRUE(created.contains("ok")) << created.dump().substr(0, 300);
  const std::string id = created["ok"]["meta"]["id"];
  ws.send_text(log_create_message(2, "Small", "[]"));
  ASSERT_TRUE(next_reply(ws).contains("ok"));
  json opened = invoke(ws, 3, "log_open", {{"id", id}});
  ASSERT_TRUE(opened.contains("ok")) << opened.dump().substr(0, 300);
  EXPECT_EQ(opened["ok"]["qsos"].size(), 180000u);

  // One that does not fit a message is refused before it reaches the store.
  ws.send_text(log_create_message(4, "Huge", qsos_json(300000)));
  json huge = next_reply(ws, std::chrono::seconds(60));
  ASSERT_TRUE(huge.contains("err")) << huge.dump().substr(0, 300);
  EXPECT_EQ(huge["err"].get<std::string>().rfind("request too large", 0), 0u);
  EXPECT_EQ(invoke(ws, 5, "log_list", json::object())["ok"]["logs"].size(), 3u);  // the first log, Big, Small
}

TEST(BridgeAnswers, AFloodingWindowGetsTooManyRequestsAndTheOthersAreServed) {
  Program p;
  ASSERT_NE(p.port(), 0);
  WsClient flood, other;
  ASSERT_EQ(flood.connect_as(p.port(), "main", p.token()), 101);
  ASSERT_EQ(other.connect_as(p.port(), "log", p.token()), 101);
  // A log that takes a while to read keeps the log store busy while the flood arrives.
  flood.send_text(log_create_message(1, "Big", qsos_json(150000)));
  json created = next_reply(flood, std::chrono::seconds(60));
  ASSERT_TRUE(created.contains("ok"));
  const std::string big = created["ok"]["meta"]["id"];
  flood.send_text(log_create_message(2, "Small", "[]"));
  ASSERT_TRUE(next_reply(flood).contains("ok"));

  constexpr int kFlood = 400;
  std::string burst = WsClient::text_frame(invoke_message(1000, "log_open", {{"id", big}}));
  for (int i = 0; i < kFlood; ++i) burst += WsClient::text_frame(invoke_message(1001 + i, "log_list", json::object()));
  flood.send_raw(burst);
  // The other window's log command is answered, not refused.
  json mine = invoke(other, 7, "log_list", json::object());
  EXPECT_TRUE(mine.contains("ok")) << mine.dump().substr(0, 300);

  std::map<long long, int> answers;
  int too_many = 0;
  for (int i = 0; i < kFlood + 1; ++i) {
    json r = next_reply(flood, std::chrono::seconds(60));
    ASSERT_FALSE(r.is_null()) << "only " << i << " answers";
    ++answers[r["id"].get<long long>()];
    if (r.contains("err")) {
      EXPECT_EQ(r["err"], "too many requests");
      ++too_many;
    }
  }
  EXPECT_EQ(answers.size(), size_t(kFlood + 1));  // each id exactly once
  // Beyond 256 open requests; a few may have ended before the whole flood was read.
  EXPECT_GE(too_many, 100);
  EXPECT_EQ(invoke(flood, 2000, "log_list", json::object())["id"], 2000);
}

}  // namespace
}  // namespace zuv::test
