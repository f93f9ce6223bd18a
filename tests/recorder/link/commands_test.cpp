// rec_start and rec_stop through the dispatcher, as the windows send them: argument errors, the
// limits of the length, "already recording", and the radio texts that start and stop the I/Q
// stream, checked at the TCI simulator.
#include <gtest/gtest.h>

#include <atomic>

#include "radio_sim.h"
#include "recorder/attach.h"
#include "../../common/temp_dir.h"
#include "test_shell_fixture.h"

namespace zuv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::slurp;

// Each test calls commands by name on a TestShell and compares the replies, the events gathered in
// `events`, the files under `tmp` and the texts a RadioSim has received. SetUp joins RECORDER,
// which lives outside the fixture, to the shell's radio link and to the event sink; TearDown
// undoes this, so that no recording reaches the next test. Tests that need a radio call connect()
// first. The `segment` flag, off at first, decides what the link's I/Q rate hook answers.
class RecCommands : public ::testing::Test {
 protected:
  test::Events events;
  test::TempDir tmp;
  test::TestShell shell;

  void SetUp() override {
    recorder_attach(RECORDER, shell.state()->tci, shell.app().runtime(), events.sink());
    // An empty optional means that no segment holds the stream. The 96000 differs from the 48000 a
    // recording asks for.
    shell.state()->tci->hooks.iq_segment_rate = [this]() -> std::optional<uint32_t> {
      if (segment.load()) return 96000u;
      return std::nullopt;
    };
  }
  void TearDown() override {
    // The recording ends while the link is still up. The empty services come last because the
    // recorder was given this fixture's event sink, which is destroyed with the fixture.
    shell.call("rec_stop");
    shell.call("tci_disconnect");
    recorder_install(RECORDER, {});
  }
  json start_args(uint64_t seconds = 600, bool iq = false) {
    return {{"folder", tmp.path.string()}, {"band", "40m"},  {"parts", {"7040.0", "DIGL", "USER"}},
            {"info", {"first line"}},      {"sheet", nullptr}, {"seconds", seconds}, {"iq", iq}};
  }
  // Connected, and the radio's set-up after "ready" sent: the link reports ready before it sends
  // the set-up, which streams I/Q when a segment is active at that moment.
  void connect(test::RadioSim& sim) {
    ASSERT_TRUE(shell.call("tci_connect", {{"url", sim.url()}}).ok);
    ASSERT_TRUE(test::eventually([&] {
      auto s = tci_get_status(*shell.state()->tci);
      auto* c = std::get_if<TciConnected>(&s);
      return c && c->ready;
    }));
    ASSERT_TRUE(sim.wait_received("tx_enable:0;", std::chrono::seconds(20)));
  }
  // Keeps the order of arrival, so a test can compare the whole I/Q exchange with one list.
  std::vector<std::string> iq_texts(test::RadioSim& sim) {
    std::vector<std::string> out;
    for (auto& t : sim.received())
      if (t.rfind("iq_", 0) == 0) out.push_back(t);
    return out;
  }
  std::atomic<bool> segment = false;  // read on the link's thread
};

TEST_F(RecCommands, LengthLimitsAndAlreadyRecording) {
  struct Case {
    // The length is brought into 10 to 3600 s and the status tells the result: 5 becomes 10 and
    // 5000 becomes 3600, while 10, 11 and 3600 stay.
    uint64_t asked, got;
  } cases[] = {{0, 10}, {5, 10}, {10, 10}, {11, 11}, {3600, 3600}, {5000, 3600}};
  for (const auto& c : cases) {
    auto r = shell.call("rec_start", start_args(c.asked));
    ASSERT_TRUE(r.ok) << r.text;
    const json st = json::parse(r.text);
    EXPECT_EQ(st["seconds"], c.got) << c.asked;
    EXPECT_EQ(st["active"], true);
    EXPECT_EQ(st["elapsed"], 0);
    EXPECT_EQ(st["iqOk"], false);
    auto again = shell.call("rec_start", start_args(c.asked));
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.text, "already recording");
    auto stop = shell.call("rec_stop");
    ASSERT_TRUE(stop.ok);
    EXPECT_EQ(json::parse(stop.text)["active"], false);
    EXPECT_EQ(json::parse(stop.text)["stem"], st["stem"]);
  }
  // rec_start sends no "rec:state"; rec_stop sends the status it answers.
  EXPECT_EQ(events.named("rec:state").size(), std::size(cases));
  EXPECT_EQ(shell.call("rec_stop").text, "null");
}

TEST_F(RecCommands, RefusedArguments) {
  struct Case {
    // Each change spoils one field of otherwise valid arguments, so the error can come from that
    // field alone. The folder text is built with its length, 8, because it would otherwise be cut
    // at the NUL after "/tmp/a".
    std::function<void(json&)> change;
    const char* error;
  } cases[] = {
      {[](json& a) { a["sheet"] = {{"mark", "2125"}}; },
       "invalid args `sheet` for command `rec_start`: invalid type: string \"2125\", expected f64"},
      {[](json& a) { a["sheet"] = json::array({1, 2, "m", 3, 4, 5, 6, 7, 8, 9, true, true, 0}); },
       "invalid args `sheet` for command `rec_start`: invalid length 13, expected fewer elements in array"},
      {[](json& a) { a.erase("band"); },
       "invalid args `band` for command `rec_start`: command rec_start missing required key band"},
      {[](json& a) { a["seconds"] = -1; },
       "invalid args `seconds` for command `rec_start`: invalid value: integer `-1`, expected u64"},
      {[](json& a) { a["folder"] = std::string("/tmp/a\0b", 8); }, "folder name contains a NUL character"},
  };
  for (const auto& c : cases) {
    json args = start_args();
    c.change(args);
    auto r = shell.call("rec_start", args);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, c.error);
  }
  EXPECT_FALSE(recorder_is_active(RECORDER));
}

TEST_F(RecCommands, WithoutARadioTheRecordingStartsAllTheSame) {
  auto r = shell.call("rec_start", start_args(600, true));
  ASSERT_TRUE(r.ok) << r.text;
  const json st = json::parse(r.text);
  const fs::path info = fs::path(st["dir"].get<std::string>()) / (st["stem"].get<std::string>() + ".info.txt");
  // The files lie in a day folder and a band folder below the one asked for, so two steps up lead
  // back to it.
  EXPECT_EQ(fs::path(st["dir"].get<std::string>()).parent_path().parent_path(), tmp.path);
  // Read while the recording still runs: the start has already written these lines. The search
  // ends at "files: " because the names after it hold the time of the start.
  const std::string text = slurp(info);
  EXPECT_NE(text.find("length: 600 s\nfirst line\nrig: vfo 0 Hz, mode , dds ?, filter ?..? Hz, agc ?\n"
                      "I/Q: 48000 Hz around the panorama centre (DDS ? Hz)\nfiles: "),
            std::string::npos)
      << text;
  EXPECT_TRUE(shell.call("rec_stop").ok);
}

TEST_F(RecCommands, RadioTextsForIqStartAndStop) {
  test::RadioSim sim;
  connect(sim);
  // A stop with nothing recording still ends the I/Q stream.
  EXPECT_EQ(shell.call("rec_stop").text, "null");
  // Waiting here makes this stop the first entry of the list compared below.
  ASSERT_TRUE(sim.wait_received("iq_stop:0;"));

  auto args = start_args(600, true);
  // A dial of 1 cannot be mistaken for the radio's 7040000, which the sheet must show in the end.
  args["sheet"] = {{"dial", 1}, {"mark", 2125}, {"space", 2295}, {"baud", 45.45}, {"split", true}};
  auto r = shell.call("rec_start", args);
  ASSERT_TRUE(r.ok) << r.text;
  ASSERT_TRUE(sim.wait_received("iq_start:0;"));
  EXPECT_EQ(iq_texts(sim), (std::vector<std::string>{"iq_stop:0;", "iq_samplerate:48000;", "iq_start:0;"}));
  // The simulator streams audio and I/Q; let some of both arrive.
  ASSERT_TRUE(test::eventually([&] {
    auto ev = events.named("rec:state");
    return !ev.empty() && ev.back().payload["iqOk"] == true;
  }, std::chrono::seconds(10)));
  auto stop = shell.call("rec_stop");
  ASSERT_TRUE(stop.ok);
  const json st = json::parse(stop.text);
  EXPECT_EQ(st["iqOk"], true);
  // An "iq_stop:0;" is already the first of the three texts so far, so only the count of 4 tells
  // that the second one has arrived.
  ASSERT_TRUE(test::eventually([&] { return iq_texts(sim).size() == 4; }));
  EXPECT_EQ(iq_texts(sim).back(), "iq_stop:0;");
  // The radio's values replace the front end's, and the sheet shows them.
  const fs::path dir = st["dir"].get<std::string>();
  const std::string stem = st["stem"];
  const std::string sheet = slurp(dir / (stem + ".iq.txt"));
  EXPECT_NE(sheet.find("Center (DDS)  : 7050000 Hz\r\nVFO A         : 7040000 Hz\r\n"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("Mode          : DIGL\r\n"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("DIGL offset   : 2210 Hz\r\nDIGU offset   : 1500 Hz\r\nRX filter     : 1500..2700 Hz\r\n"),
            std::string::npos) << sheet;
  // The shift is not among the arguments: 2295 - 2125 = 170.
  EXPECT_NE(sheet.find("RTTY          : mark 2125 Hz, space 2295 Hz, shift 170 Hz, 45.45 baud\r\nLayout        : SPLIT UP"),
            std::string::npos) << sheet;
  EXPECT_NE(slurp(dir / (stem + ".info.txt")).find("rig: vfo 7040000 Hz, mode digl, dds 7050000, filter 1500..2700 Hz, agc normal\n"),
            std::string::npos);
}

TEST_F(RecCommands, WhileTheSkimmerHoldsTheStreamItsRateStays) {
  test::RadioSim sim;
  connect(sim);
  // Set only after connect(): with a segment active during the set-up, the link would start the
  // stream itself and add its own texts to the list.
  segment = true;
  ASSERT_TRUE(shell.call("rec_start", start_args(600, true)).ok);
  ASSERT_TRUE(sim.wait_received("iq_start:0;"));
  ASSERT_TRUE(shell.call("rec_stop").ok);
  ASSERT_TRUE(shell.call("tci_send", {{"raw", "ping;"}}).ok);  // a marker after whatever rec_stop sent
  // A text that must not come cannot be waited for. The ping was sent after the stop, so once it
  // is here an "iq_stop:0;" would be in the list too.
  ASSERT_TRUE(sim.wait_received("ping;"));
  EXPECT_EQ(iq_texts(sim), std::vector<std::string>{"iq_start:0;"});
}

}  // namespace
}  // namespace zuv
