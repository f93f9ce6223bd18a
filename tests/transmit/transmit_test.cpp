// The transmit commands against the TCI radio simulator over loopback: keying texts of both
// dialects, echo per character, minimodem copying what the radio received, the refusals, the
// time limits, abort, a lost connection, and the receive gate while transmitting.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "dsp/rx_chain/rx_chain_session.h"
#include "radio_sim.h"
#include "rtty_quality/minimodem.h"
#include "runtime/process_settings.h"
#include "tci/commands.h"
#include "tx/tx_commands.h"

namespace zuv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kCq = "CQ TEST DE IK0ABC IK0ABC K";

class Transmit : public ::testing::Test {
 protected:
  test::Events events;  // outlives the runtime's threads, which may still emit while it stops
  test::Runtime rt;
  std::shared_ptr<TciClient> client = std::make_shared<TciClient>(events.sink(), rtty_shared_new(), nullptr);
  fs::path dir;
  std::unique_ptr<test::RadioSim> sim;

  void SetUp() override {
    SIDEBAND_UPPER.store(false);
    TX_LEVEL_PCT.store(100);
    TX_DELAY_MS.store(0);
    dir = fs::temp_directory_path() /
          ("zuv-tx-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    (void)rt.run(tci_disconnect(*client));
    sim.reset();
    fs::remove_all(dir);
  }

  void start(std::vector<std::string> args = {}) {
    const bool quiet = std::find(args.begin(), args.end(), "--quiet") != args.end();
    sim = std::make_unique<test::RadioSim>(std::move(args));
    ASSERT_TRUE(test::connect_ready(rt, client, *sim));
    if (quiet) return;  // a quiet simulator tells nothing of what it received
    // The start-up texts are not the transmit code's. The set-up after "ready" goes out after the
    // link reports ready, paced, and ends with the mode; on a busy machine that takes a while.
    ASSERT_TRUE(test::eventually(
        [&] {
          for (const auto& t : sim->received())
            if (t.rfind("modulation:", 0) == 0) return true;
          return false;
        },
        20s));
    startup_texts = sim->received().size();
  }
  // Texts the radio got from the transmit code (keying, mode), in order.
  std::vector<std::string> tx_texts() {
    std::vector<std::string> out;
    const auto all = sim->received();
    for (std::size_t i = startup_texts; i < all.size(); ++i)
      if (all[i].rfind("trx:", 0) == 0 || all[i].rfind("modulation:", 0) == 0) out.push_back(all[i]);
    return out;
  }
  // The texts once the last one queued has passed the pacing.
  std::vector<std::string> tx_texts_ending(const std::string& last) {
    test::eventually([&] {
      auto t = tx_texts();
      return !t.empty() && t.back() == last;
    });
    return tx_texts();
  }
  std::size_t startup_texts = 0;
  bool keyed() {
    for (auto& t : sim->received())
      if (t.rfind("trx:0,true", 0) == 0) return true;
    return false;
  }
  Status run_transmit(std::string text, TxTiming timing = {}) { return rt.run(transmit(*client, std::move(text), timing)); }
};

TEST_F(Transmit, FixedTextInBothDialectsAndMinimodemCopiesTheRadiosAudio) {
  if (!rttyq::minimodem_available()) GTEST_SKIP() << "minimodem is not installed";
  struct Case {
    bool generic;
    const char* key;
    const char* unkey;
  } cases[] = {{false, "trx:0,true,tci;", "trx:0,false;"}, {true, "trx:0,true,vac;", "trx:0,false,vac;"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    events.clear();
    const auto wav = (dir / (c.generic ? "generic.wav" : "expert.wav")).string();
    std::vector<std::string> args = {"--tx-wav", wav, "--frame", "480"};
    if (c.generic) args.push_back("--generic");
    start(args);
    ASSERT_TRUE(run_transmit(kCq).ok());
    EXPECT_EQ(tx_texts_ending(c.unkey), (std::vector<std::string>{"modulation:0,digl;", c.key, c.unkey}));
    EXPECT_EQ(events.text("tx:echo"), kCq);
    EXPECT_EQ(events.named("tx:echo").size(), std::string(kCq).size());
    EXPECT_FALSE(tci_tx_audio_wanted(*client, TciClock::now() + 301ms));
    (void)rt.run(tci_disconnect(*client));
    sim.reset();  // the simulator completes its WAV file when it ends
    auto args_mm = rttyq::minimodem_args(false, 2125, 2295);
    args_mm.insert(args_mm.end(), {"--stopbits", "2.0", "-f", wav});
    auto got = rttyq::run_capture(args_mm);
    ASSERT_TRUE(got.has_value());
    while (!got->empty() && (got->back() == '\n' || got->back() == '\r')) got->pop_back();
    EXPECT_EQ(*got, kCq);
  }
}

TEST_F(Transmit, EveryCharacterIsEchoedOnceLineFeedsIncluded) {
  start({"--frame", "480"});
  ASSERT_TRUE(run_transmit("5nn\ntu%").ok());  // shifts and dropped characters give no echo
  std::vector<std::string> got;
  for (auto& e : events.named("tx:echo")) got.push_back(e.payload.get<std::string>());
  EXPECT_EQ(got, (std::vector<std::string>{"5", "N", "N", "\n", "T", "U"}));
}

TEST_F(Transmit, RefusalsSendNothingToTheRadio) {
  start();
  for (const char* blank : {"", "   ", "\t\n", "\u00a0", " \u2003 \u00a0\n"})
    EXPECT_EQ(run_transmit(blank).error(), "refusing to transmit empty text") << blank;
  EXPECT_EQ(tx_live_push(*client, "CQ").error(), "no live transmission");
  EXPECT_EQ(tx_live_finish(*client).error(), "no live transmission");
  rt.run(tx_abort(*client));  // nothing running: nothing sent
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(tx_texts().empty());
}

TEST_F(Transmit, LiveTransmissionTakesTextUntilFinished) {
  start({"--frame", "480"});
  auto live = rt.spawn(tx_live_start(*client, "CQ"));
  ASSERT_TRUE(test::eventually([&] { return keyed(); }));
  EXPECT_EQ(rt.run(tx_live_start(*client, "X")).error(), "TX already in progress");
  // A fixed text joins the live transmission and answers once its text has gone out.
  EXPECT_TRUE(run_transmit(" DE IK0ABC").ok());
  EXPECT_TRUE(tx_live_push(*client, " K").ok());
  EXPECT_TRUE(tx_live_finish(*client).ok());
  ASSERT_EQ(live.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(live.get().ok());
  EXPECT_EQ(events.text("tx:echo"), "CQ DE IK0ABC K");
  EXPECT_EQ(tx_live_push(*client, "late").error(), "no live transmission");
  EXPECT_EQ(tx_texts_ending("trx:0,false;").back(), "trx:0,false;");
}

// A window that starts (a reloaded page) asks which transmission runs; every window is told when
// one starts and when it ends, in that order.
TEST_F(Transmit, WindowsLearnWhichTransmissionRunsAndWhenItEnds) {
  start({"--frame", "480"});
  auto told = [&] {
    std::vector<std::string> out;
    for (auto& e : events.named("tx:state")) out.push_back(e.payload.dump());
    return out;
  };
  EXPECT_EQ(tx_state(*client).dump(), "null");
  auto live = rt.spawn(tx_live_start(*client, "CQ"));
  ASSERT_TRUE(test::eventually([&] { return keyed(); }));
  EXPECT_EQ(tx_state(*client).dump(), "\"live\"");
  EXPECT_TRUE(run_transmit(" DE IK0ABC").ok());  // joins it: still the live transmission
  EXPECT_EQ(tx_state(*client).dump(), "\"live\"");
  EXPECT_TRUE(tx_live_finish(*client).ok());
  ASSERT_EQ(live.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(tx_state(*client).dump(), "null");

  auto fixed = rt.spawn(transmit(*client, "CQ CQ CQ DE IK0ABC IK0ABC IK0ABC PSE K"));
  ASSERT_TRUE(test::eventually([&] { return tx_state(*client).dump() == "\"text\""; }));
  EXPECT_EQ(rt.run(tx_live_start(*client, "X")).error(), "TX already in progress");
  EXPECT_TRUE(rt.run(tx_abort(*client)));
  ASSERT_EQ(fixed.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(tx_state(*client).dump(), "null");
  EXPECT_EQ(run_transmit(" ").error(), "refusing to transmit empty text");  // never claimed: nothing told
  EXPECT_EQ(told(), (std::vector<std::string>{"\"live\"", "null", "\"text\"", "null"}));
  EXPECT_FALSE(rt.run(tx_abort(*client)));  // nothing left to stop
}

TEST_F(Transmit, TextArrivingDuringTheTailStartsANewTransmission) {
  start({"--frame", "480"});
  auto first = rt.spawn(transmit(*client, "CQ"));
  ASSERT_TRUE(test::eventually(
      [&] {
        std::lock_guard hold(client->tx_live_lock);
        return client->tx_live && client->tx_live->tail_started;
      },
      5s));
  auto second = rt.run(transmit(*client, "DE IK0ABC"));
  EXPECT_TRUE(second.ok());
  ASSERT_EQ(first.wait_for(1s), std::future_status::ready);
  EXPECT_TRUE(first.get().ok());
  EXPECT_EQ(events.text("tx:echo"), "CQDE IK0ABC");
  EXPECT_EQ(tx_texts_ending("trx:0,false;"),
            (std::vector<std::string>{"modulation:0,digl;", "trx:0,true,tci;", "trx:0,false;", "modulation:0,digl;",
                                      "trx:0,true,tci;", "trx:0,false;"}));
}

TEST_F(Transmit, BusyTransmitterWithoutJoinableTextTimesOut) {
  start();
  {
    std::lock_guard hold(client->tx_busy_lock);
    client->tx_busy = true;
  }
  TxTiming timing;
  timing.busy_wait = 300ms;
  EXPECT_EQ(run_transmit(kCq, timing).error(), "TX still busy after 60 s");
  {
    std::lock_guard hold(client->tx_busy_lock);
    client->tx_busy = false;
  }
  EXPECT_TRUE(tx_texts().empty());
}

TEST_F(Transmit, RadioThatNeverAsksForAudioIsUnkeyed) {
  start();
  sim->control("stall 5000");  // no transmit-audio requests for 5 s
  const auto t0 = std::chrono::steady_clock::now();
  auto r = run_transmit(kCq);
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(r.error(),
            "the radio keyed up but never asked ZUV-RTTY for TX audio — check that the TCI audio stream is enabled");
  EXPECT_GE(took, 2500ms);
  EXPECT_LT(took, 3500ms);
  EXPECT_EQ(tx_texts_ending("trx:0,false;"),
            (std::vector<std::string>{"modulation:0,digl;", "trx:0,true,tci;", "trx:0,false;"}));
  EXPECT_TRUE(events.named("tx:echo").empty());
}

TEST_F(Transmit, TransmitDisabledByTheRadioIsRefusedWithoutKeying) {
  start();
  sim->control("send tx_enable:0,false;");
  ASSERT_TRUE(test::eventually([&] { return tci_rig(*client).tx_enable == std::optional<bool>(false); }));
  EXPECT_EQ(run_transmit(kCq).error(),
            "the radio does not allow transmitting here (TX disabled in ExpertSDR for this band)");
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(keyed());
  EXPECT_FALSE(client->tx_busy);
}

TEST_F(Transmit, AbortUnkeysAtOnceAndTheCommandSucceeds) {
  start({"--frame", "480"});
  auto fixed = rt.spawn(transmit(*client, "CQ CQ CQ DE IK0ABC IK0ABC IK0ABC PSE K"));
  ASSERT_TRUE(test::eventually([&] { return events.named("tx:echo").size() >= 3; }, 5s));
  rt.run(tx_abort(*client));
  ASSERT_EQ(fixed.wait_for(2s), std::future_status::ready);
  EXPECT_TRUE(fixed.get().ok());
  const auto echoed = events.named("tx:echo").size();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(events.named("tx:echo").size(), echoed);
  EXPECT_LT(echoed, 20u);
  ASSERT_TRUE(sim->wait_received("trx:0,false;"));
  EXPECT_EQ(tx_texts_ending("trx:0,false;").back(), "trx:0,false;");
}

TEST_F(Transmit, AbortBeforeTheModulatorIsInPlaceIsNotLost) {
  start();
  {
    std::lock_guard hold(client->tx_busy_lock);  // the transmitter claimed, nothing in the slot yet
    client->tx_busy = true;
    client->tx_abort.store(false);
  }
  rt.run(tx_abort(*client));
  auto r = rt.run(tx_live_loop(*client, kCq, 200, true));
  EXPECT_TRUE(r.ok());
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(keyed());
  EXPECT_TRUE(tx_texts().empty());
  EXPECT_FALSE(client->tx_live.has_value());
}

TEST_F(Transmit, LostConnectionEndsTheTransmissionAtOnce) {
  start({"--frame", "480"});
  TxTiming timing;
  auto live = rt.spawn(tx_live_start(*client, "CQ", timing));
  ASSERT_TRUE(test::eventually([&] { return keyed(); }));
  ASSERT_TRUE(test::eventually([&] { return tci_rig(*client).ptt; }));  // the radio reports it transmits
  // Text that joins the transmission learns that it never went out.
  auto joined = rt.spawn(transmit(*client, std::string(200, 'R'), timing));
  std::this_thread::sleep_for(300ms);
  sim->control("drop");
  ASSERT_EQ(live.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(live.get().error(), "TCI connection lost during transmission");
  ASSERT_EQ(joined.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(joined.get().error(), "TCI connection lost during transmission");
  EXPECT_FALSE(client->tx_busy);
  EXPECT_FALSE(client->tx_live.has_value());
  EXPECT_EQ(tx_state(*client).dump(), "null");
  // A radio no longer heard is not shown transmitting: the windows are told so.
  ASSERT_TRUE(test::eventually([&] {
    auto rig = events.named("tci:rig");
    return !tci_rig(*client).ptt && !rig.empty() && rig.back().payload.at("ptt") == false;
  }));
}

TEST_F(Transmit, HardLimitIsAFailure) {
  start({"--frame", "480"});
  TxTiming timing;
  timing.hard_limit = 1s;
  auto r = rt.run(tx_live_start(*client, "CQ", timing));
  EXPECT_EQ(r.error(), "TX hard limit reached: transmission cut off after 600 s");
  ASSERT_TRUE(sim->wait_received("trx:0,false;"));
}

TEST_F(Transmit, IdleLiveTransmissionFinishesByItself) {
  start({"--frame", "480"});
  TxTiming timing;
  timing.idle_limit = 500ms;
  const auto t0 = std::chrono::steady_clock::now();
  auto r = rt.run(tx_live_start(*client, "", timing));
  EXPECT_TRUE(r.ok());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
  EXPECT_TRUE(events.named("tx:echo").empty());  // idle characters are not echoed
  EXPECT_EQ(tx_texts_ending("trx:0,false;").back(), "trx:0,false;");
}

TEST_F(Transmit, DecodersAreMutedWhileTransmittingAndJustAfter) {
  if (!rttyq::minimodem_available()) GTEST_SKIP() << "minimodem is not installed";
  const auto txt = (dir / "text.txt").string();
  std::ofstream(txt) << "RYRYRY CQ DE IK0ABC IK0ABC K RYRYRY CQ DE IK0ABC IK0ABC K\n";
  const auto wav = (dir / "rx.wav").string();
  ASSERT_TRUE(rttyq::minimodem_encode(txt, wav, 2125, 2295, 48000));
  client->hooks.make_rx_chain = rx_chain_hook();
  start({"--rx-wav", wav, "--quiet"});
  ASSERT_TRUE(test::eventually([&] { return !events.named("rtty").empty(); }, 10s));
  std::atomic<bool> done{false};
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now(), ended;
  auto tx = rt.spawn(transmit(*client, "TEST DE IK0ABC"));
  ASSERT_EQ(tx.wait_for(20s), std::future_status::ready);
  ended = std::chrono::steady_clock::now();
  EXPECT_TRUE(tx.get().ok());
  std::this_thread::sleep_for(2s);
  // Nothing decoded or scoped from just after the start until 300 ms after the end (a frame
  // already in the chain when the command started may still land).
  auto quiet = [&](const char* name) {
    std::size_t n = 0;
    for (auto& e : events.named(name)) n += e.at > started + 50ms && e.at < ended + 280ms;
    return n;
  };
  EXPECT_EQ(quiet("rtty"), 0u);
  EXPECT_EQ(quiet("scope"), 0u);
  EXPECT_GT(quiet("spectrum"), 10u);
  EXPECT_GT(quiet("spectrum:hd"), 10u);
  std::size_t after = 0;
  for (auto& e : events.named("scope")) after += e.at > ended + 400ms;
  EXPECT_GT(after, 10u);
  (void)done;
}

}  // namespace
}  // namespace zuv
