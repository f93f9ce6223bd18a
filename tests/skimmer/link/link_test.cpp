// The skimmer behind the real radio link: the commands' texts as the TCI simulator receives them,
// the segment kept for the next connection, the simulator's RTTY stations spotted through the
// process-wide skimmer thread, and a stalled skimmer that never holds the radio link up.
#include <gtest/gtest.h>

#include <unistd.h>

#include <condition_variable>
#include <cstdio>

#include "../../multi_decoder/events.h"
#include "../../rx_chain/radio_sim.h"
#include "../../tci/log_capture.h"
#include "dsp/rtty/rtty_params.h"
#include "dsp/skimmer/commands/skimmer_commands.h"
#include "dsp/skimmer/skimmer_thread.h"
#include "tci/commands.h"

namespace zuv {
namespace {

using namespace std::chrono_literals;

// The one skimmer thread of this process; its event sink can be made to hang.
struct SkimmerThread {
  test::DecoderEvents events;
  std::mutex m;
  std::condition_variable cv;
  bool stalled = false;

  SkimmerThread() {
    skimmer_thread_start(
        [this](std::string_view name, std::string_view json) {
          {
            std::unique_lock l(m);
            cv.wait(l, [this] { return !stalled; });
          }
          events.sink()(name, json);
        },
        scp_store_new());
  }
  void stall(bool on) {
    {
      std::lock_guard l(m);
      stalled = on;
    }
    cv.notify_all();
  }
};

SkimmerThread& skimmer_thread() {
  static SkimmerThread* t = new SkimmerThread;
  return *t;
}

// Positions of the texts in what the simulator received, -1 for a missing one.
std::vector<int> positions(const std::vector<std::string>& received, const std::vector<std::string>& texts) {
  std::vector<int> out;
  for (const auto& t : texts) {
    const auto it = std::find(received.begin(), received.end(), t);
    out.push_back(it == received.end() ? -1 : static_cast<int>(it - received.begin()));
  }
  return out;
}

class SkimmerLink : public ::testing::Test {
 protected:
  test::Events events;  // outlives the runtime's threads
  test::Runtime rt;
  std::shared_ptr<TciClient> client = std::make_shared<TciClient>(events.sink(), rtty_shared_new(), nullptr);

  void SetUp() override {
    skimmer_thread();
    skimmer_link_hooks(client->hooks);
    iq_segment_set(std::nullopt);
  }
  void TearDown() override {
    (void)rt.run(tci_disconnect(*client));
    iq_segment_set(std::nullopt);
  }
};

TEST_F(SkimmerLink, StartAndStopSendTheirTextsInOrder) {
  test::RadioSim sim;
  ASSERT_TRUE(test::connect_ready(rt, client, sim));
  Result<IqSegment> seg = rt.run(skimmer_start(*client, 14060000, 14160000));
  ASSERT_TRUE(seg) << seg.error();
  EXPECT_EQ(*seg, (IqSegment{14060000, 14160000, 192000}));
  EXPECT_EQ(iq_segment_get(), *seg);
  ASSERT_TRUE(sim.wait_received("iq_start:0;"));
  const auto p = positions(sim.received(), {"dds:0,14110000;", "iq_samplerate:192000;", "iq_start:0;"});
  EXPECT_TRUE(p[0] >= 0 && p[0] < p[1] && p[1] < p[2]) << p[0] << " " << p[1] << " " << p[2];

  rt.run(skimmer_stop(*client));
  EXPECT_FALSE(iq_segment_get().has_value());
  EXPECT_TRUE(sim.wait_received("iq_stop:0;"));
}

TEST_F(SkimmerLink, InvalidSegmentsChangeNothingAndSendNothing) {
  test::RadioSim sim;
  ASSERT_TRUE(test::connect_ready(rt, client, sim));
  ASSERT_TRUE(rt.run(skimmer_start(*client, 7030000, 7050000)));
  const std::pair<uint64_t, uint64_t> bad[] = {{999999, 1019999}, {7000000, 7000000}, {7050000, 7030000},
                                              {7000000, 7200001}, {0, 0}};
  for (auto [lo, hi] : bad) {
    Result<IqSegment> r = rt.run(skimmer_start(*client, lo, hi));
    ASSERT_FALSE(r) << lo << "-" << hi;
    EXPECT_EQ(r.error(), "skimmer: segment not valid");
  }
  EXPECT_EQ(iq_segment_get(), (IqSegment{7030000, 7050000, 48000}));
  // Only the one valid start reached the radio.
  ASSERT_TRUE(rt.run(tci_send_command(*client, "vfo:0,0;")));
  ASSERT_TRUE(sim.wait_received("vfo:0,0;"));
  int dds = 0;
  for (const auto& t : sim.received()) dds += t.starts_with("dds:0,");
  EXPECT_EQ(dds, 1);
}

TEST_F(SkimmerLink, SegmentRulesAndRates) {
  struct Case {
    uint64_t lo, hi;
    uint32_t rate;  // 0: refused
  } cases[] = {{999999, 1020000, 0},   {1000000, 1020000, 48000}, {1000000, 1040320, 48000},
               {1000000, 1040321, 96000}, {1000000, 1080640, 96000}, {1000000, 1080641, 192000},
               {1000000, 1200000, 192000}, {1000000, 1200001, 0},  {1000000, 1000000, 0},
               {UINT64_MAX - 200000, UINT64_MAX, 192000}};
  for (const Case& c : cases) {
    Result<IqSegment> r = rt.run(skimmer_start(*client, c.lo, c.hi));  // not connected
    if (c.rate == 0) {
      EXPECT_EQ(r.ok() ? std::string() : r.error(), "skimmer: segment not valid") << c.lo << "-" << c.hi;
    } else {
      // Stored although the radio is not there; the send's error is the command's.
      EXPECT_EQ(r.ok() ? std::string() : r.error(), "TCI not connected");
      EXPECT_EQ(iq_segment_get(), (IqSegment{c.lo, c.hi, c.rate})) << c.lo << "-" << c.hi;
    }
  }
  EXPECT_EQ(segment_middle(UINT64_MAX - 200000, UINT64_MAX), UINT64_MAX - 100000);
  EXPECT_EQ(segment_middle(14080000, 14100001), 14090000u);
  EXPECT_EQ(iq_segment_set(std::pair<uint64_t, uint64_t>{7050000, 7030000}), (IqSegment{7030000, 7050000, 48000}));
}

TEST_F(SkimmerLink, ASegmentSetWhileDisconnectedStartsTheStreamWhenTheRadioIsReady) {
  Result<IqSegment> r = rt.run(skimmer_start(*client, 7030000, 7050000));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "TCI not connected");
  rt.run(skimmer_stop(*client));  // replies even without a radio
  ASSERT_FALSE(rt.run(skimmer_start(*client, 7030000, 7050000)));
  test::RadioSim sim;
  ASSERT_TRUE(test::connect_ready(rt, client, sim));
  ASSERT_TRUE(sim.wait_received("iq_start:0;"));
  const auto p = positions(sim.received(), {"audio_start:0;", "iq_samplerate:48000;", "iq_start:0;"});
  EXPECT_TRUE(p[0] >= 0 && p[0] < p[1] && p[1] < p[2]);
}

TEST_F(SkimmerLink, StopLeavesTheStreamToARunningRecording) {
  test::RadioSim sim;
  ASSERT_TRUE(test::connect_ready(rt, client, sim));
  client->hooks.recorder_is_active = [] { return true; };
  ASSERT_TRUE(rt.run(skimmer_start(*client, 7030000, 7050000)));
  rt.run(skimmer_stop(*client));
  ASSERT_TRUE(rt.run(tci_send_command(*client, "vfo:0,0;")));  // texts keep their order
  ASSERT_TRUE(sim.wait_received("vfo:0,0;"));
  EXPECT_EQ(positions(sim.received(), {"iq_stop:0;"})[0], -1);
}

TEST_F(SkimmerLink, TheSimulatorsStationsAreSpottedInsideTheSegmentOnly) {
  auto& thread = skimmer_thread();
  thread.events.clear();
  test::RadioSim sim({"--iq-noise", "-80", "--iq-station", "7031200:-40:CQ CQ TEST DE K1AR K1AR K1AR K",
                      "--iq-station", "7078500:-45:CQ CQ TEST DE N2IC N2IC N2IC K", "--iq-station",
                      "7088000:-40:CQ CQ TEST DE K3LR K3LR K3LR K", "--quiet"});
  ASSERT_TRUE(test::connect_ready(rt, client, sim));
  ASSERT_TRUE(rt.run(skimmer_start(*client, 7030000, 7080000)));  // 96 kHz, centre 7055000
  const auto spotted = [&](const std::string& call) {
    for (const auto& s : thread.events.named("skimmer:spot"))
      if (s["call"] == call) return true;
    return false;
  };
  EXPECT_TRUE(test::eventually([&] { return spotted("K1AR") && spotted("N2IC"); }, 40s));
  for (const auto& s : thread.events.named("skimmer:spot")) {
    if (s["call"] == "K1AR") {
      EXPECT_NEAR(s["rf_hz"].get<double>(), 7031200.0, 23.4375);
    }
    if (s["call"] == "N2IC") {
      EXPECT_NEAR(s["rf_hz"].get<double>(), 7078500.0, 23.4375);
    }
    EXPECT_NE(s["call"], "K3LR");  // in the stream, outside the segment
  }
  rt.run(skimmer_stop(*client));
}

TEST_F(SkimmerLink, AnIqRateOfTheRadiosOwnChoosingIsRefusedNotMisread) {
  test::LogCapture log;
  auto& thread = skimmer_thread();
  test::RadioSim sim({"--quiet"});
  ASSERT_TRUE(test::connect_ready(rt, client, sim));
  ASSERT_TRUE(rt.run(skimmer_start(*client, 7030000, 7050000)));
  ASSERT_TRUE(test::eventually([&] { return log.count("skimmer: new segment sr=48000 dds=7040000") == 1; }, 10s));
  thread.events.clear();
  sim.control("iqrate 44100");
  EXPECT_TRUE(test::eventually(
      [&] { return log.count("skimmer: I/Q rate 44100 Hz not supported (48000, 96000 or 192000)") == 1; }, 10s));
  ASSERT_TRUE(test::eventually([&] { return !thread.events.named("skimmer:slots").empty(); }, 5s));
  EXPECT_EQ(thread.events.named("skimmer:slots").front(), 0);  // the old skimmer is gone
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(log.count("not supported"), 1u);  // said once, not per block
  sim.control("iqrate 48000");
  EXPECT_TRUE(test::eventually([&] { return log.count("skimmer: new segment sr=48000 dds=7040000") == 2; }, 10s));
  rt.run(skimmer_stop(*client));
}

TEST_F(SkimmerLink, AStalledSkimmerDropsBlocksWithOneWarningAndTheLinkGoesOn) {
  test::LogCapture log;
  auto& thread = skimmer_thread();
  thread.stall(true);
  test::RadioSim sim({"--iq-frame", "1024", "--quiet"});
  ASSERT_TRUE(test::connect_ready(rt, client, sim));
  ASSERT_TRUE(rt.run(skimmer_start(*client, 14060000, 14160000)));  // 192 kHz: 188 frames a second
  // The thread hangs on its first event; 256 blocks fill the channel, the next ones drop.
  EXPECT_TRUE(test::eventually([&] { return log.count("skimmer: computer too slow, I/Q packets dropped") > 0; }, 20s));
  // The radio link still reads and answers while blocks are being dropped.
  for (uint64_t hz : {7040100u, 7040200u, 7040300u}) {
    ASSERT_TRUE(rt.run(tci_send_command(*client, "vfo:0,0," + std::to_string(hz) + ";")));
    EXPECT_TRUE(test::eventually([&] { return tci_rig(*client).freq == hz; }, 5s)) << hz;
  }
  EXPECT_EQ(log.count("skimmer: computer too slow, I/Q packets dropped"), 1u);
  thread.stall(false);
  rt.run(skimmer_stop(*client));
}

}  // namespace
}  // namespace zuv

// The skimmer thread of this process is never joined, as in the program; like the program, the
// tests end without running static destructors beside it: a block it is still decoding when the
// last test ends would otherwise log through a logger already torn down.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int failed = RUN_ALL_TESTS();
  std::fflush(nullptr);
  _exit(failed);
}
