// The whole program against the TCI simulator, seen from the page's side of the bridge: the
// simulator keys RTTY stations into its receive audio and its I/Q stream, and the page's events
// carry the multi-decoder's and the skimmer's spots.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>

#include <nlohmann/json.hpp>

#include "../../multi_decoder/passband.h"
#include "../../shell/program.h"
#include "../../shell/ws_client.h"
#include "../../tci/sim_process.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using zuv::test::Program;
using zuv::test::SimProcess;
using zuv::test::WsClient;

// The page's connection: commands and their replies, and every event it listens to.
struct Page {
  WsClient ws;
  int next_id = 1;
  std::vector<json> events;

  void listen(const std::string& event) { ws.send_text(json{{"op", "listen"}, {"event", event}}.dump()); }
  json invoke(const std::string& cmd, json args = json::object()) {
    const int id = next_id++;
    ws.send_text(json{{"op", "invoke"}, {"id", id}, {"cmd", cmd}, {"args", args}}.dump());
    for (;;) {
      auto m = next(10s);
      if (!m) return json{{"err", "no reply"}};
      if ((*m)["op"] == "reply" && (*m)["id"] == id) return *m;
    }
  }
  std::optional<json> next(std::chrono::milliseconds timeout) {
    auto text = ws.read_text(timeout);
    if (!text) return std::nullopt;
    json m = json::parse(*text, nullptr, false);
    if (m.is_object() && m.value("op", "") == "event") events.push_back(m);
    return m;
  }
  // Reads events until `done` holds for the ones gathered, or the time is up.
  bool until(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      (void)next(200ms);
    }
    return true;
  }
  std::vector<json> named(const std::string& name) const {
    std::vector<json> out;
    for (const auto& e : events)
      if (e["event"] == name) out.push_back(e["payload"]);
    return out;
  }
  bool has_call(const std::string& event, const std::string& call) const {
    for (const auto& p : named(event))
      if (p["call"] == call) return true;
    return false;
  }
};

TEST(ProgramSkimmer, ThePagesEventsCarryTheSpotsOfBothDecoders) {
  const auto dir = std::filesystem::temp_directory_path() / ("zuv-skimprog-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto wav = (dir / "band.wav").string();
  const std::string cq = "CQ CQ TEST DE K5ZD K5ZD K5ZD PSE K\n";
  ASSERT_TRUE(rttyq::write_wav_float(
      wav, zuv::test::passband({{cq + cq + cq, 1000.0f, 0.0f, false, 0.0f}, {"CQ TEST N6MJ N6MJ N6MJ K\nCQ CQ TEST DE N6MJ N6MJ N6MJ PSE K\n", 1800.0f, -6.0f, false, 0.5f}},
                               false, 24.0f),
      48000));
  SimProcess sim({"--rx-wav", wav, "--iq-noise", "-80", "--iq-station", "21082500:-40:CQ CQ TEST DE K1AR K1AR K1AR K",
                  "--iq-station", "21097300:-40:CQ CQ TEST DE N2IC N2IC N2IC K", "--quiet"});
  Program program;
  Page page;
  ASSERT_EQ(page.ws.connect_as(program.port(), "main", program.token()), 101);
  for (auto e : {"skimmer:spot", "skimmer:slots", "signal:spot", "multi:slots"}) page.listen(e);

  EXPECT_TRUE(page.invoke("tci_connect", {{"url", sim.url()}})["ok"].is_null());
  // Argument errors and an invalid segment are answered before anything reaches the radio.
  EXPECT_EQ(page.invoke("skimmer_start", {{"loHz", 21080000}})["err"],
            "invalid args `hiHz` for command `skimmer_start`: command skimmer_start missing required key hiHz");
  EXPECT_EQ(page.invoke("skimmer_start", {{"loHz", 21080000}, {"hiHz", 21080000}})["err"], "skimmer: segment not valid");
  json started;
  ASSERT_TRUE(page.until(
      [&] {
        started = page.invoke("skimmer_start", {{"loHz", 21080000}, {"hiHz", 21100000}});
        return started.contains("ok");
      },
      10s))
      << started.dump();
  EXPECT_EQ(started["ok"], (json{{"lo_hz", 21080000}, {"hi_hz", 21100000}, {"rate", 48000}}));

  ASSERT_TRUE(page.until(
      [&] {
        return page.has_call("skimmer:spot", "K1AR") && page.has_call("skimmer:spot", "N2IC") &&
               page.has_call("signal:spot", "K5ZD") && page.has_call("signal:spot", "N6MJ");
      },
      60s))
      << "skimmer spots " << page.named("skimmer:spot").size() << ", signal spots " << page.named("signal:spot").size();
  // Within one grid step of the mark on the band; within one spectrum bin of the mark tone.
  const std::map<std::string, double> rf = {{"K1AR", 21082500.0}, {"N2IC", 21097300.0}};
  for (const auto& s : page.named("skimmer:spot")) {
    ASSERT_TRUE(rf.count(s["call"])) << s.dump();
    EXPECT_NEAR(s["rf_hz"].get<double>(), rf.at(s["call"]), 23.4375);
  }
  const std::map<std::string, double> audio = {{"K5ZD", 1000.0}, {"N6MJ", 1800.0}};
  for (const auto& s : page.named("signal:spot")) {
    ASSERT_TRUE(audio.count(s["call"])) << s.dump();
    EXPECT_NEAR(s["audio_hz"].get<double>(), audio.at(s["call"]), 11.72);
  }
  EXPECT_FALSE(page.named("skimmer:slots").empty());
  EXPECT_FALSE(page.named("multi:slots").empty());

  EXPECT_TRUE(page.invoke("skimmer_stop")["ok"].is_null());
  std::filesystem::remove_all(dir);
}

}  // namespace
