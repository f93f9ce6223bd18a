// The whole program, headless, recording from the TCI simulator when SIGTERM arrives: the recording
// is completed before the program ends, and every file it leaves is whole.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>

#include "audio_quality.h"
#include "program.h"
#include "radio_sim.h"
#include "../../common/temp_dir.h"
#include "ws_client.h"

namespace zuv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::slurp;

// Replies to our invokes; events on the way are kept.
struct Window {
  test::WsClient ws;
  std::vector<json> events;
  // Replies with another id are dropped. The 20 s limit holds for each read, not for the whole
  // call; when it runs out the answer is a null json.
  json invoke(int id, const std::string& cmd, const json& args) {
    ws.send_text(json{{"op", "invoke"}, {"id", id}, {"cmd", cmd}, {"args", args}}.dump());
    for (;;) {
      auto text = ws.read_text(std::chrono::seconds(20));
      if (!text) return json();
      json m = json::parse(*text);
      if (m["op"] == "reply" && m["id"] == id) return m;
      if (m["op"] == "event") events.push_back(m);
    }
  }
  // Events until one matches.
  bool wait_event(const std::function<bool(const json&)>& pred, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The event may have come while invoke was reading. Kept events are never removed, so one that
    // matched before matches again.
    for (auto& e : events)
      if (pred(e)) return true;
    while (std::chrono::steady_clock::now() < end) {
      // Short reads let the loop look at the limit about once a second when nothing comes.
      auto text = ws.read_text(std::chrono::seconds(1));
      if (!text) continue;
      json m = json::parse(*text);
      if (m["op"] != "event") continue;
      events.push_back(m);
      if (pred(m)) return true;
    }
    return false;
  }
};

// Reads in the machine's byte order, which fits the little-endian sizes of a WAV file on a
// little-endian machine. The caller makes sure that four bytes are there from `at` on.
uint32_t u32_at(const std::string& s, std::size_t at) {
  uint32_t v;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}

TEST(RecorderProgram, SigtermMidRecordingLeavesCompleteFiles) {
  test::RadioSim sim({"--quiet"});
  test::Program program;
  ASSERT_NE(program.port(), 0) << program.first_line();
  Window main;
  ASSERT_EQ(main.ws.connect_as(program.port(), "main", program.token()), 101);
  // Listening starts before tci_connect, so that the ready event cannot pass before the window
  // asks for it.
  main.ws.send_text(R"({"op":"listen","event":"rec:state"})");
  main.ws.send_text(R"({"op":"listen","event":"tci:state"})");
  ASSERT_EQ(main.invoke(1, "tci_connect", {{"url", sim.url()}})["ok"], nullptr);
  ASSERT_TRUE(main.wait_event(
      [](const json& e) { return e["event"] == "tci:state" && e["payload"].value("ready", false); },
      std::chrono::seconds(20)));
  const json started = main.invoke(2, "rec_start",
                                   {{"folder", nullptr}, {"band", "40m"}, {"parts", {"7040.0", "DIGL", "USER"}},
                                    {"info", json::array()}, {"sheet", nullptr}, {"seconds", 600}, {"iq", true}});
  ASSERT_TRUE(started.contains("ok")) << started.dump();
  const fs::path dir = started["ok"]["dir"].get<std::string>();
  const std::string stem = started["ok"]["stem"];
  EXPECT_EQ(dir.parent_path().parent_path(), program.home() / "Documents" / "ZUV-RTTY Recordings");
  // Three seconds of audio and some I/Q have come in before the signal, which the size checks
  // below rely on.
  ASSERT_TRUE(main.wait_event(
      [](const json& e) { return e["event"] == "rec:state" && e["payload"]["elapsed"] == 3 && e["payload"]["iqOk"] == true; },
      std::chrono::seconds(30)));

  EXPECT_EQ(program.terminate_and_wait(20000), 0);

  const auto file = [&](const std::string& suffix) { return dir / (stem + "." + suffix); };
  // MP3: whole frames, every one of them good.
  const std::string mp3 = file("mp3").string();
  ASSERT_TRUE(fs::exists(mp3));
  // 96 kbit/s is 12000 bytes a second, and a frame of 1152 samples at 48000 Hz lasts 24 ms, hence
  // 288 bytes. Not quite five frames may be missing from the three seconds: 36000 - 1440 = 34560.
  EXPECT_GT(fs::file_size(mp3), 3u * 12000 - 288 * 5);
  EXPECT_EQ(fs::file_size(mp3) % 288, 0u);
  auto ff = mp3test::run_tool("ffmpeg -nostdin -v error -err_detect explode -i '" + mp3 + "' -f null -",
                              (program.home() / "tool.log").string());
  EXPECT_EQ(ff.status, 0) << ff.output;
  EXPECT_EQ(ff.output, "");
  // I/Q: the sizes written.
  const std::string iq = slurp(file("iq.wav"));
  ASSERT_GT(iq.size(), 68u);
  // The size at 4 leaves out the first 8 bytes, the one at 64 the whole header of 68: a file of
  // 1068 bytes holds 1060 and 1000.
  EXPECT_EQ(u32_at(iq, 4), iq.size() - 8);
  EXPECT_EQ(u32_at(iq, 64), iq.size() - 68);
  // Text files ended, information completed, sheets written.
  EXPECT_NE(slurp(file("std.txt")).find("] end\n"), std::string::npos);
  EXPECT_NE(slurp(file("dx.txt")).find("] end\n"), std::string::npos);
  // This line is added at the stop; the start leaves the file without it.
  EXPECT_NE(slurp(file("info.txt")).find("\nrecorded: "), std::string::npos);
  EXPECT_TRUE(slurp(file("txt")).starts_with("ZUV-RTTY audio recording 2.1.9\r\n"));
  EXPECT_TRUE(slurp(file("iq.txt")).starts_with("ZUV-RTTY IQ recording 2.1.9\r\n"));
}

}  // namespace
}  // namespace zuv
