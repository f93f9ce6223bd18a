// The radio link against the TCI radio simulator, a separate program, over real sockets on
// loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "dsp/tx/tx_modulator.h"
#include "fixture.h"
#include "log_capture.h"
#include "radio_spots/radio_ops.h"
#include "radio_spots/registry.h"
#include "runtime/process_settings.h"
#include "sim_process.h"
#include "tci/commands.h"

namespace zuv {
namespace {

using namespace std::chrono_literals;
using test::EventLog;
using test::Runtime;
using test::SimProcess;
namespace fs = std::filesystem;

class Link : public ::testing::Test {
 protected:
  EventLog events;  // outlives the runtime's threads, which may still emit while it stops
  Runtime rt;
  std::shared_ptr<TciClient> client = std::make_shared<TciClient>(events.sink(), nullptr, nullptr);
  fs::path dir;

  void SetUp() override {
    SIDEBAND_UPPER.store(false);
    TX_LEVEL_PCT.store(100);
    radio_spot_reset_for_tests();
    dir = fs::temp_directory_path() / ("zuv-link-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    radio_spot_path(dir);
    client->delete_stale_spots = radio_spot_delete_stale;
  }
  void TearDown() override {
    (void)rt.run(tci_disconnect(*client));
    radio_spot_reset_for_tests();
    fs::remove_all(dir);
  }

  std::string status_kind() { return test::kind_of(rt.run(tci_status(*client)).value()[0]); }
  bool ready() {
    auto s = rt.run(tci_status(*client)).value()[0];
    return s.value("kind", "") == "connected" && s.value("ready", false);
  }
  // Connects and waits for the end of the ready sequence (its last command text).
  void connect(SimProcess& sim) {
    ASSERT_TRUE(rt.run(tci_connect(client, sim.url())).ok());
    ASSERT_TRUE(test::eventually([&] { return ready(); })) << status_kind();
    ASSERT_TRUE(has(sim, "modulation:0,digl;"));
  }
  // Texts the simulator received, without time stamps.
  static std::vector<std::string> texts(SimProcess& sim) {
    std::vector<std::string> out;
    for (auto& [t, s] : sim.received()) out.push_back(s);
    return out;
  }
  static bool has(SimProcess& sim, const std::string& text) {
    return sim.wait_line([&](const std::string& l) { return l.rfind("rx ", 0) == 0 && l.ends_with(" " + text); }, 3s)
        .has_value();
  }
};

TEST_F(Link, StatusBeforeConnectionAndNotConnectedErrors) {
  EXPECT_EQ(rt.run(tci_status(*client)).value().dump(),
            R"([{"kind":"disconnected"},{"freq":0,"mode":"","ptt":false,"filter_lo":null,"filter_hi":null,"agc_mode":null,"agc_gain":null,"digl_offset":null,"digu_offset":null,"dds":null,"tx_enable":null,"vfo_limits":null}])");
  EXPECT_EQ(rt.run(tci_send(*client, "dds:0")).error(), "TCI not connected");
  EXPECT_EQ(rt.run(radio_spot(*client, "main", "ab1cd", 7040000, 1, "x")).error(), "TCI not connected");
  EXPECT_EQ(rt.run(set_freq(*client, 7040000, true)).error(), "TCI not connected");
}

TEST_F(Link, ConnectToClosedPortEndsInError) {
  uint16_t port;
  {
    SimProcess sim;
    port = sim.port();
  }  // the simulator is gone: nothing listens there now
  auto r = rt.run(tci_connect(client, "ws://127.0.0.1:" + std::to_string(port)));
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.value().is_null());
  ASSERT_TRUE(events.wait([](auto& e) { return e.name == "tci:state" && e.payload["kind"] == "error"; }));
  auto states = events.named("tci:state");
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0].payload.dump(), R"({"kind":"connecting"})");
  EXPECT_FALSE(states[1].payload["message"].get<std::string>().empty());
  EXPECT_EQ(rt.run(tci_send(*client, "dds:0;")).error(), "TCI not connected");
  // An address that is not ws or wss fails the same way, and a new attempt is allowed after it.
  ASSERT_TRUE(rt.run(tci_connect(client, "http://127.0.0.1:1")).ok());
  ASSERT_TRUE(test::eventually([&] { return status_kind() == "error"; }));
}

// "start;" first; the set-up texts at least 150 ms after "ready;", in order, 20 ms apart;
// commands before the spot deletions that were queued with them.
void check_ready_transcript(SimProcess& sim, EventLog& events, bool expert) {
  auto rx = sim.received();
  ASSERT_FALSE(rx.empty());
  EXPECT_EQ(rx[0].second, "start;");
  auto ready_line = sim.wait_line([](const std::string& l) { return l.rfind("tx ", 0) == 0 && l.ends_with(" ready;"); });
  ASSERT_TRUE(ready_line);
  const double ready_at = std::stod(ready_line->substr(3));
  std::vector<std::string> want;
  if (expert) want = {"audio_samplerate:48000;", "audio_stream_sample_type:float32;", "audio_stream_channels:1;"};
  for (auto t : {"audio_start:0;", "rx_filter_band:0;", "dds:0;", "agc_mode:0;", "agc_gain:0;", "digl_offset;",
                 "digu_offset;", "tx_enable:0;", "modulation:0,digl;", "SPOT_DELETE:W1AW;", "SPOT_DELETE:OLD1;"})
    want.push_back(t);
  ASSERT_TRUE(sim.wait_line([](const std::string& l) { return l.ends_with("SPOT_DELETE:OLD1;"); }));
  rx = sim.received();
  ASSERT_EQ(rx.size(), want.size() + 1);
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(rx[i + 1].second, want[i]) << i;
  EXPECT_GE(rx[1].first - ready_at, 150.0);
  // The spacing is that of the hand-overs to the connection, each reported as "tci:msg" as it is
  // written (the radio's own read times also carry its scheduling).
  std::vector<test::Event> sent;
  for (auto& e : events.named("tci:msg"))
    if (e.payload["dir"] == "tx") sent.push_back(e);
  ASSERT_EQ(sent.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(sent[i].payload["text"], want[i]);
  // The writer keeps its writes 20 ms apart. The time stamps here are taken a little after each
  // write starts, and a loaded machine may stall a thread in between, which shortens one gap and
  // lengthens its neighbour: the typical gap is checked (the pacer's own test checks each one).
  std::vector<std::chrono::nanoseconds> gaps;
  for (std::size_t i = 1; i < sent.size(); ++i) gaps.push_back(sent[i].at - sent[i - 1].at);
  std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
  EXPECT_GE(gaps[gaps.size() / 2], std::chrono::microseconds(19500));
}

TEST_F(Link, ReadyTranscriptExpertSdr) {
  std::ofstream(dir / "spots_on_radio.txt") << "W1AW\nK1ABC\nOLD1";
  radio_spot_add("main", "K1ABC");
  SimProcess sim;
  connect(sim);
  check_ready_transcript(sim, events, true);
  EXPECT_FALSE(tci_generic_server(*client));
  EXPECT_EQ(rt.run(tci_status(*client)).value()[0].dump(),
            R"({"kind":"connected","url":")" + sim.url() + R"(","ready":true})");
  std::ifstream in(dir / "spots_on_radio.txt");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "K1ABC");
}

TEST_F(Link, ReadyTranscriptGeneric) {
  std::ofstream(dir / "spots_on_radio.txt") << "W1AW\nOLD1";
  SimProcess sim({"--generic"});
  connect(sim);
  check_ready_transcript(sim, events, false);
  EXPECT_TRUE(tci_generic_server(*client));
}

// Disconnect and connect again while the old connection still writes the rest of its set-up: the
// new connection's radio gets a set-up of its own and the link reports ready.
TEST_F(Link, AConnectionMadeWhileTheLastSetUpIsStillGoingOutGetsItsOwn) {
  SimProcess sim;
  ASSERT_TRUE(rt.run(tci_connect(client, sim.url())).ok());
  ASSERT_TRUE(test::eventually([&] { return ready(); }, 10s)) << status_kind();
  ASSERT_TRUE(rt.run(tci_disconnect(*client)).ok());
  ASSERT_TRUE(rt.run(tci_connect(client, sim.url())).ok());
  ASSERT_TRUE(test::eventually([&] { return ready(); }, 10s)) << status_kind();
  ASSERT_TRUE(sim.wait_line([](const std::string& l) { return l.ends_with(" tx_enable:0;"); }, 10s));
  auto rx = texts(sim);
  // The old connection's rest may still be on its way; the new one's set-up comes in full.
  ASSERT_TRUE(test::eventually([&] {
    rx = texts(sim);
    return std::count(rx.begin(), rx.end(), std::string("tx_enable:0;")) == 2;
  }, 10s));
  EXPECT_EQ(std::count(rx.begin(), rx.end(), std::string("audio_start:0;")), 2);
  EXPECT_EQ(std::count(rx.begin(), rx.end(), std::string("start;")), 2);
}

// A command sent the moment the link reports ready reaches the radio after the link's own set-up,
// so the set-up cannot undo it (the page sends its settings as soon as it sees ready).
TEST_F(Link, CommandSentOnReadyComesAfterTheSetUp) {
  // The sink may still be called by the runtime's threads after this body ends: what it uses
  // lives in the fixture or in its own shared state.
  struct Shared {
    std::weak_ptr<TciClient> client;
    std::atomic<bool> sent{false};
  };
  auto shared = std::make_shared<Shared>();
  auto ready_client = std::make_shared<TciClient>(
      [this, shared, record = events.sink()](const std::string& name, const nlohmann::ordered_json& payload) {
        record(name, payload);
        // Sent from inside the status change, before the link can queue anything more.
        if (name == "tci:state" && payload.value("ready", false) && !shared->sent.exchange(true))
          if (auto c = shared->client.lock()) (void)rt.run(tci_send(*c, "audio_samplerate:24000;"));
      },
      nullptr, nullptr);
  shared->client = ready_client;
  SimProcess sim;
  ASSERT_TRUE(rt.run(tci_connect(ready_client, sim.url())).ok());
  ASSERT_TRUE(sim.wait_line([](const std::string& l) { return l.ends_with(" audio_samplerate:24000;"); }, 5s));
  ASSERT_TRUE(sim.wait_line([](const std::string& l) { return l.ends_with(" modulation:0,digl;"); }, 5s));
  std::vector<std::string> rates;
  for (auto& [t, s] : sim.received())
    if (s.starts_with("audio_samplerate:")) rates.push_back(s);
  EXPECT_EQ(rates, (std::vector<std::string>{"audio_samplerate:48000;", "audio_samplerate:24000;"}));
  (void)rt.run(tci_disconnect(*ready_client));
}

TEST_F(Link, RigStateAndModeRestore) {
  SimProcess sim;
  connect(sim);
  sim.control("send VFO:0,0,7040000;vfo:1,0,14000000;DIGU_OFFSET:0,5000;agc_gain:0,-12.5;trx:0,TRUE;");
  ASSERT_TRUE(test::eventually([&] { return tci_rig(*client).ptt; }));
  auto rig = rt.run(tci_status(*client)).value()[1];
  EXPECT_EQ(rig["freq"], 7040000);
  EXPECT_EQ(rig["digu_offset"], 4000);
  EXPECT_EQ(rig["agc_gain"], -13);
  EXPECT_EQ(rig["ptt"], true);
  sim.clear();
  sim.control("send modulation:0,USB;");
  ASSERT_TRUE(has(sim, "modulation:0,digl;"));
  sim.control("send modulation:0,USB;");  // within 2 s of the restore: left alone
  sim.control("send modulation:0,CW;");
  std::this_thread::sleep_for(400ms);
  const auto sent = texts(sim);
  auto n = std::count(sent.begin(), sent.end(), std::string("modulation:0,digl;"));
  EXPECT_EQ(n, 1);
  EXPECT_EQ(tci_rig(*client).mode, "CW");
}

TEST_F(Link, TransmitAudioRequestsExpertSdr) {
  SimProcess sim({"--no-ready"});
  ASSERT_TRUE(rt.run(tci_connect(client, sim.url())).ok());
  ASSERT_TRUE(has(sim, "start;"));
  ASSERT_TRUE(test::eventually([&] { return !tci_generic_server(*client); }));
  sim.control("chrono 1024 1");
  EXPECT_FALSE(sim.wait_prefix("txaudio", 300ms)) << "answered without a transmission";
  {
    std::lock_guard l(client->tx_live_lock);
    client->tx_live = tx_mod_new(45.45f, 2125, 2295, 0, 0);
  }
  sim.control("chrono 1024 1");
  auto line = sim.wait_prefix("txaudio");
  ASSERT_TRUE(line);
  EXPECT_NE(line->find("bytes=4160 "), std::string::npos) << *line;
  EXPECT_NE(line->find("format=3 length=1024 type=2 channels=1 "), std::string::npos) << *line;
  sim.clear();
  sim.control("chrono 1025 2");
  line = sim.wait_prefix("txaudio");
  ASSERT_TRUE(line);
  EXPECT_NE(line->find("bytes=4164 "), std::string::npos) << *line;
  EXPECT_NE(line->find("channels=2 "), std::string::npos) << *line;
  EXPECT_NE(line->find(" last=0 "), std::string::npos) << *line;
  // A request cut after its type word is answered (channels read as 0: two-channel form);
  // one of 20 bytes is not (its type word is missing, so it is no request at all).
  sim.clear();
  sim.control("chrono 480 1 20");
  sim.control("chrono 480 1 28");
  line = sim.wait_prefix("txaudio");
  ASSERT_TRUE(line);
  EXPECT_NE(line->find("bytes=1984 "), std::string::npos) << *line;
  EXPECT_NE(line->find("channels=2 pairs_equal=1"), std::string::npos) << *line;
  std::this_thread::sleep_for(100ms);
  const auto lines = sim.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](auto& l) { return l.rfind("txaudio", 0) == 0; }), 1);
}

TEST_F(Link, TransmitAudioRequestsGeneric) {
  SimProcess sim({"--generic", "--no-ready"});
  ASSERT_TRUE(rt.run(tci_connect(client, sim.url())).ok());
  ASSERT_TRUE(has(sim, "start;"));
  {
    std::lock_guard l(client->tx_live_lock);
    client->tx_live = tx_mod_new(45.45f, 2125, 2295, 0, 0);
  }
  sim.control("chrono 1024 1");
  auto line = sim.wait_prefix("txaudio");
  ASSERT_TRUE(line);
  EXPECT_NE(line->find("bytes=4160 "), std::string::npos) << *line;
  EXPECT_NE(line->find("format=4 length=1024 type=2 channels=0 pairs_equal=1"), std::string::npos) << *line;
}

TEST_F(Link, LostReceiveAudioPackets) {
  test::LogCapture logs;
  SimProcess sim({"--no-ready"});
  ASSERT_TRUE(rt.run(tci_connect(client, sim.url())).ok());
  ASSERT_TRUE(has(sim, "start;"));
  for (auto c : {100, 101, 105, 7, 0, 1}) sim.control("rxframe " + std::to_string(c));
  // A text after the frames: the link reads in order, so once it has read the text it has read
  // every frame before it.
  sim.control("send vfo:0,0,3583000;");
  ASSERT_TRUE(test::eventually([&] { return tci_rig(*client).freq == 3583000; }, 20s));
  ASSERT_TRUE(events.wait([](auto& e) { return e.name == "tci:msg" && e.payload.contains("binary"); }));
  // 101 -> 105 loses 3 and warns; 105 -> 7 (a restart), 7 -> 0 and 0 -> 1 add nothing.
  EXPECT_EQ(logs.count("TCI RX audio: packets lost"), 1u);
  EXPECT_EQ(logs.count("lost_total=3"), 1u);
  // The first frame of the stream is reported at once, with 2 frames per second.
  auto first = events.named("tci:msg");
  auto it = std::find_if(first.begin(), first.end(), [](auto& e) { return e.payload.contains("binary"); });
  ASSERT_NE(it, first.end());
  EXPECT_EQ(it->payload["binary"]["fps"], 2.0);
  EXPECT_EQ(it->payload["binary"]["stream_label"], "rx_audio f32 48000 Hz x1ch (trx 0)");
}

TEST_F(Link, RadioSpotsAndOwners) {
  SimProcess sim({"--no-ready"});
  ASSERT_TRUE(rt.run(tci_connect(client, sim.url())).ok());
  ASSERT_TRUE(has(sim, "start;"));
  ASSERT_TRUE(rt.run(radio_spot(*client, "main", " ab1cd ", 7040000, 6086778, "RTTY, de; X")).ok());
  EXPECT_TRUE(has(sim, "SPOT:AB1CD,RTTY,7040000,6086778,RTTY  de  X;"));
  // The file follows within half a second.
  EXPECT_TRUE(test::eventually([&] {
    std::ifstream in(dir / "spots_on_radio.txt");
    return std::string((std::istreambuf_iterator<char>(in)), {}) == "AB1CD";
  }));
  ASSERT_TRUE(rt.run(radio_spot(*client, "bandmap", "AB1CD", 7040000, 1, "")).ok());
  ASSERT_TRUE(rt.run(radio_spot_delete(*client, "main", "ab1cd")).ok());
  std::this_thread::sleep_for(150ms);
  const auto sent = texts(sim);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), std::string("SPOT_DELETE:AB1CD;")), 0);
  ASSERT_TRUE(rt.run(radio_spot_delete(*client, "bandmap", "ab1cd")).ok());
  EXPECT_TRUE(has(sim, "SPOT_DELETE:AB1CD;"));
  sim.control("spots");
  EXPECT_EQ(sim.wait_prefix("spots"), "spots");
}

TEST_F(Link, ShutdownTidyReachesTheRadio) {
  SimProcess sim({"--no-ready"});
  ASSERT_TRUE(rt.run(tci_connect(client, sim.url())).ok());
  ASSERT_TRUE(has(sim, "start;"));
  for (auto c : {"AA1A", "BB2B", "CC3C"}) ASSERT_TRUE(rt.run(radio_spot(*client, "main", c, 7040000, 1, "")).ok());
  set_digu_restore_value(*client, 1500);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(rt.run(shutdown_tidy(*client)).count(), 466);
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(took, 466ms);
  EXPECT_LT(took, 1500ms);  // generous: ctest runs many tests at once
  for (auto t : {"SPOT_DELETE:AA1A;", "SPOT_DELETE:BB2B;", "SPOT_DELETE:CC3C;", "digu_offset:1500;"})
    EXPECT_TRUE(has(sim, t)) << t;
  std::ifstream in(dir / "spots_on_radio.txt");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "");
}

TEST_F(Link, CommandsReachTheRadio) {
  SimProcess sim({"--no-ready"});
  ASSERT_TRUE(rt.run(tci_connect(client, sim.url())).ok());
  ASSERT_TRUE(has(sim, "start;"));
  // The radio's start-up report read first (its last line): its "modulation:0,digl;" would
  // otherwise meet the DIGU chosen below and bring a mode restore.
  ASSERT_TRUE(test::eventually([&] { return tci_rig(*client).digu_offset.has_value(); }));
  ASSERT_TRUE(rt.run(tci_send(*client, "  rx_filter_band:0,300,2700")).ok());
  ASSERT_TRUE(rt.run(tci_send(*client, "agc_mode:0,fast;  ")).ok());
  ASSERT_TRUE(rt.run(set_freq(*client, 14080000, true)).ok());
  ASSERT_TRUE(rt.run(set_ptt(*client, true)).ok());  // a key keeps its place (an unkey would not)
  ASSERT_TRUE(rt.run(set_sideband(*client, true)).ok());
  ASSERT_TRUE(has(sim, "modulation:0,digu;"));
  auto t = texts(sim);
  EXPECT_EQ(t, (std::vector<std::string>{"start;", "  rx_filter_band:0,300,2700;", "agc_mode:0,fast;  ",
                                         "dds:0,14080000;", "vfo:0,0,14080000;", "trx:0,true;", "modulation:0,digu;"}));
  // The radio's echoes come back into the rig state.
  ASSERT_TRUE(test::eventually([&] { return tci_rig(*client).freq == 14080000; }));
  EXPECT_EQ(tci_rig(*client).dds, 14080000u);
  EXPECT_TRUE(SIDEBAND_UPPER.load());
}

TEST_F(Link, DisconnectGivesBackDiguAndEndsTheConnection) {
  test::LogCapture logs;
  SimProcess sim({"--no-ready"});
  ASSERT_TRUE(rt.run(tci_connect(client, sim.url())).ok());
  ASSERT_TRUE(has(sim, "start;"));
  ASSERT_TRUE(set_digu_restore(*client, 1500).ok());
  events.clear();
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(rt.run(tci_disconnect(*client)).ok());
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 200ms);
  EXPECT_TRUE(has(sim, "digu_offset:1500;"));
  EXPECT_TRUE(sim.wait_prefix("disconnected"));
  EXPECT_EQ(status_kind(), "disconnected");
  // The command and the connection task, once it has ended, each report Disconnected.
  ASSERT_TRUE(test::eventually([&] { return events.named("tci:state").size() == 2; }));
  // An end the operator asked for is no fault of the link.
  EXPECT_EQ(logs.count("TCI read error"), 0u);
  events.clear();
  ASSERT_TRUE(rt.run(tci_disconnect(*client)).ok());
  EXPECT_EQ(events.named("tci:state").size(), 1u);
  EXPECT_EQ(rt.run(tci_send(*client, "dds:0;")).error(), "TCI not connected");
}

TEST_F(Link, ServerCloseLeavesDisconnected) {
  SimProcess sim({"--no-ready"});
  ASSERT_TRUE(rt.run(tci_connect(client, sim.url())).ok());
  ASSERT_TRUE(has(sim, "start;"));
  sim.control("close");
  ASSERT_TRUE(test::eventually([&] { return status_kind() == "disconnected"; }));
  ASSERT_TRUE(test::eventually([&] { return !rt.run(tci_send(*client, "dds:0;")).ok(); }));
  EXPECT_EQ(rt.run(tci_send(*client, "dds:0;")).error(), "TCI not connected");
  // A new connection clears tx_enable and the tuning range until the radio reports them again
  // (the radio refuses this attempt, so no report can overtake the check); reconnecting works.
  client->rig.tx_enable = true;
  client->rig.vfo_limits = std::pair<uint64_t, uint64_t>{1, 2};
  sim.control("refuse on");
  std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(rt.run(tci_connect(client, sim.url())).ok());
  EXPECT_FALSE(tci_rig(*client).tx_enable);
  EXPECT_FALSE(tci_rig(*client).vfo_limits);
  ASSERT_TRUE(test::eventually([&] { return status_kind() == "error"; }));
  EXPECT_FALSE(tci_rig(*client).tx_enable);
  sim.control("refuse off");
  std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(rt.run(tci_connect(client, sim.url())).ok());
  ASSERT_TRUE(test::eventually([&] { return status_kind() == "connected"; }));
  EXPECT_TRUE(test::eventually([&] { return tci_rig(*client).tx_enable == true; }));
  EXPECT_TRUE(test::eventually([&] { return tci_rig(*client).vfo_limits == std::pair<uint64_t, uint64_t>{10000, 150000000}; }));
}

TEST_F(Link, TwoQuickConnectsMakeOneConnection) {
  SimProcess sim({"--no-ready"});
  auto a = rt.spawn(tci_connect(client, sim.url()));
  auto b = rt.spawn(tci_connect(client, sim.url()));
  ASSERT_TRUE(a.get()->ok());
  ASSERT_TRUE(b.get()->ok());
  ASSERT_TRUE(has(sim, "start;"));
  std::this_thread::sleep_for(300ms);
  auto lines = sim.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("connected")), 1);
  // While connected another URL is ignored and the running connection keeps its own.
  ASSERT_TRUE(rt.run(tci_connect(client, "ws://127.0.0.1:1")).ok());
  EXPECT_EQ(rt.run(tci_status(*client)).value()[0]["url"], sim.url());
}

TEST_F(Link, MalformedFramesNeverHurt) {
  SimProcess sim({"--no-ready", "--quiet"});
  ASSERT_TRUE(rt.run(tci_connect(client, sim.url())).ok());
  ASSERT_TRUE(test::eventually([&] { return status_kind() == "connected"; }));
  {
    std::lock_guard l(client->tx_live_lock);
    client->tx_live = tx_mod_new(45.45f, 2125, 2295, 0, 0);
  }
  for (auto k : {"short", "absurd", "rate0"}) {
    sim.control(std::string("malformed ") + k);
    ASSERT_TRUE(sim.wait_prefix(std::string("malformed-sent ") + k));
  }
  // Absurd transmit-audio requests get a capped answer; thousands of them would only measure
  // the loopback's bandwidth, so the random burst runs without a transmission.
  {
    std::lock_guard l(client->tx_live_lock);
    client->tx_live.reset();
  }
  sim.control("malformed random 10000");
  ASSERT_TRUE(sim.wait_prefix("malformed-sent random"));
  // Still connected and still reading: a rig change from the radio arrives, a command reaches it.
  sim.control("send vfo:0,0,3583000;");
  ASSERT_TRUE(test::eventually([&] { return tci_rig(*client).freq == 3583000; }, 10s));
  EXPECT_EQ(status_kind(), "connected");
  ASSERT_TRUE(rt.run(set_freq(*client, 3584000, false)).ok());
  ASSERT_TRUE(test::eventually([&] { return sim.state().find("vfo=3584000") != std::string::npos; }));
}

TEST_F(Link, OversizedMessageEndsOnlyThatConnection) {
  SimProcess sim({"--no-ready", "--quiet"});
  ASSERT_TRUE(rt.run(tci_connect(client, sim.url())).ok());
  ASSERT_TRUE(test::eventually([&] { return status_kind() == "connected"; }));
  sim.control("malformed oversized");
  ASSERT_TRUE(test::eventually([&] { return status_kind() == "disconnected"; }, 10s));
  ASSERT_TRUE(rt.run(tci_connect(client, sim.url())).ok());
  ASSERT_TRUE(test::eventually([&] { return status_kind() == "connected"; }));
}

TEST_F(Link, StalledRadioDoesNotBlockCommands) {
  SimProcess sim({"--no-ready", "--quiet"});
  ASSERT_TRUE(rt.run(tci_connect(client, sim.url())).ok());
  ASSERT_TRUE(test::eventually([&] { return status_kind() == "connected"; }));
  sim.control("stall 1500");
  std::this_thread::sleep_for(50ms);
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(rt.run(set_freq(*client, 7000000 + i, false)).ok());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1000ms);
  ASSERT_TRUE(test::eventually([&] { return sim.state().find("vfo=7000019") != std::string::npos; }, 10s));
}

}  // namespace
}  // namespace zuv

namespace zuv {
namespace {

TEST_F(Link, SchemeInCapitals) {
  SimProcess sim({"--no-ready"});
  ASSERT_TRUE(rt.run(tci_connect(client, "WS://127.0.0.1:" + std::to_string(sim.port()))).ok());
  ASSERT_TRUE(has(sim, "start;"));
  EXPECT_EQ(status_kind(), "connected");
}

// The process's peak resident memory in KiB since the last reset.
long peak_rss_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}
bool reset_peak_rss() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5"); }

// A radio text of 16 MB made of commas costs a few copies of itself, not one string per field.
TEST_F(Link, CommaFloodCostsAFewCopiesOfTheText) {
  SimProcess sim({"--no-ready", "--quiet"});
  ASSERT_TRUE(rt.run(tci_connect(client, sim.url())).ok());
  ASSERT_TRUE(test::eventually([&] { return status_kind() == "connected"; }));
  constexpr long kBytes = 16'000'000;
  if (!reset_peak_rss()) GTEST_SKIP() << "the peak memory cannot be reset here";
  const long before = peak_rss_kib();
  sim.control("flood commas " + std::to_string(kBytes));
  sim.control("send vfo:0,0,3583000;");
  ASSERT_TRUE(test::eventually([&] { return tci_rig(*client).freq == 3583000; }, 60s));
  const long grew = peak_rss_kib() - before;
  RecordProperty("peak_growth_kib", std::to_string(grew));
  EXPECT_LT(grew * 1024, 12 * kBytes) << "peak grew by " << grew << " KiB";
  EXPECT_EQ(status_kind(), "connected");
}

// A radio that repeats "ready" 2000 times gets the set-up once while its texts wait; an unkey
// from the program overtakes whatever is queued, and the radio's rig changes are read at once.
TEST_F(Link, ReadyFloodDoesNotHoldTheTransmitterOrTheLink) {
  SimProcess sim;
  connect(sim);
  sim.clear();
  ASSERT_TRUE(rt.run(set_ptt(*client, true)).ok());
  ASSERT_TRUE(sim.wait_prefix("ptt on"));
  sim.control("flood ready 2000");
  ASSERT_TRUE(sim.wait_prefix("flood-sent ready"));
  ASSERT_TRUE(has(sim, "audio_start:0;"));  // a set-up is on its way
  std::this_thread::sleep_for(4s);          // a queue of set-ups would have grown by now
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(rt.run(set_ptt(*client, false)).ok());
  // Behind 2000 queued set-ups at the radio's pace of one text per 20 ms the unkey would wait 40 s;
  // overtaking them it takes a moment (well under a second on a quiet machine).
  ASSERT_TRUE(sim.wait_prefix("ptt off", 15s));
  const auto unkeyed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  RecordProperty("unkey_ms", std::to_string(unkeyed.count()));
  EXPECT_LT(unkeyed, 10s);
  sim.control("send vfo:0,0,3583000;");
  EXPECT_TRUE(test::eventually([&] { return tci_rig(*client).freq == 3583000; }, 20s));
  // The rig change came after the flood, so every "ready" has been read: the set-ups sent are
  // few, not one per "ready".
  std::this_thread::sleep_for(500ms);
  const auto sent = texts(sim);
  EXPECT_LE(std::count(sent.begin(), sent.end(), std::string("audio_start:0;")), 3);
}

// Receive audio and I/Q whose word 5 announces more values than the payload holds are decoded
// from the payload.
TEST_F(Link, LengthWordBeyondThePayload) {
  struct Counting : RxChainSession {
    explicit Counting(std::shared_ptr<std::atomic<std::size_t>> s) : samples(std::move(s)) {}
    std::shared_ptr<std::atomic<std::size_t>> samples;
    void process(std::span<const float> mono, uint32_t) override { *samples += mono.size(); }
  };
  // The connection task may still run briefly after the test: the counters live with the hooks.
  auto audio = std::make_shared<std::atomic<std::size_t>>(0);
  auto iq = std::make_shared<std::atomic<std::size_t>>(0);
  client->hooks.make_rx_chain = [audio](TciClient&) { return std::make_unique<Counting>(audio); };
  client->hooks.iq_segment_rate = [] { return std::optional<uint32_t>(48000); };
  client->hooks.skimmer_push_iq = [iq](uint32_t, uint64_t, std::span<const float> v) { *iq += v.size(); };
  SimProcess sim({"--no-ready"});
  ASSERT_TRUE(rt.run(tci_connect(client, sim.url())).ok());
  ASSERT_TRUE(has(sim, "start;"));
  sim.control("malformed longword");
  ASSERT_TRUE(sim.wait_prefix("malformed-sent longword"));
  EXPECT_TRUE(test::eventually([&] { return *audio == 512 && *iq == 512; })) << *audio << " " << *iq;
}

TEST_F(Link, RefusedOrWrongSchemeEndsInError) {
  SimProcess sim({"--no-ready"});
  sim.control("refuse on");
  ASSERT_TRUE(sim.wait_line([](auto&) { return true; }));
  std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(rt.run(tci_connect(client, sim.url())).ok());
  ASSERT_TRUE(test::eventually([&] { return status_kind() == "error"; }));
  // A "wss" address needs a TLS server with a valid certificate; a plain one fails the handshake.
  sim.control("refuse off");
  std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(rt.run(tci_connect(client, "wss://127.0.0.1:" + std::to_string(sim.port()))).ok());
  ASSERT_TRUE(test::eventually([&] { return status_kind() == "error"; }));
  // The failed attempt clears the command sender right after it reports the error.
  ASSERT_TRUE(test::eventually([&] { return !rt.run(tci_send(*client, "dds:0;")).ok(); }));
  EXPECT_EQ(rt.run(tci_send(*client, "dds:0;")).error(), "TCI not connected");
}

TEST_F(Link, KeyedRadioPullsTransmitAudioOnItsCadence) {
  const fs::path wav = dir / "tx.wav";
  SimProcess sim({"--no-ready", "--tx-wav", wav.string(), "--loopback"});
  ASSERT_TRUE(rt.run(tci_connect(client, sim.url())).ok());
  ASSERT_TRUE(has(sim, "start;"));
  {
    std::lock_guard l(client->tx_live_lock);
    client->tx_live = tx_mod_new(45.45f, 2125, 2295, 0, 0);
    tx_mod_append_text(*client->tx_live, "CQ CQ DE TEST");
  }
  ASSERT_TRUE(rt.run(tci_send(*client, "audio_start:0;")).ok());
  ASSERT_TRUE(rt.run(tci_send(*client, "trx:0,true,tci;")).ok());
  ASSERT_TRUE(sim.wait_prefix("ptt on"));
  std::this_thread::sleep_for(1000ms);
  ASSERT_TRUE(rt.run(tci_send(*client, "trx:0,false;")).ok());
  ASSERT_TRUE(sim.wait_prefix("ptt off"));
  const auto lines = sim.lines();
  const auto frames = std::count_if(lines.begin(), lines.end(), [](auto& l) { return l.rfind("txaudio", 0) == 0; });
  // 1024 samples per request at 48 kHz: about 47 requests per second, each answered.
  EXPECT_GE(frames, 25);  // allow for a loaded machine
  EXPECT_LE(frames, 60);
  EXPECT_TRUE(client->tx_audio_requested.load());
  EXPECT_GT(fs::file_size(wav), 44u + 4u * 1024 * 30);
}

}  // namespace
}  // namespace zuv
