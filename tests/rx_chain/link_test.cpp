// The receive chain behind the real radio link: the TCI simulator plays a minimodem-made RTTY
// recording over loopback and the chain's events carry its text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "dsp/rx_chain/rx_chain_session.h"
#include "radio_sim.h"
#include "rtty_quality/minimodem.h"
#include "runtime/process_settings.h"
#include "tci/commands.h"

namespace zuv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class RxLink : public ::testing::Test {
 protected:
  test::Events events;  // outlives the runtime's threads, which may still emit while it stops
  test::Runtime rt;
  std::shared_ptr<TciClient> client = std::make_shared<TciClient>(events.sink(), rtty_shared_new(), nullptr);
  fs::path dir;

  void SetUp() override {
    if (!rttyq::minimodem_available()) GTEST_SKIP() << "minimodem is not installed";
    dir = fs::temp_directory_path() / ("zuv-rxlink-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    client->hooks.make_rx_chain = rx_chain_hook();
    NOISE_BLANKER_ON.store(true);
    AUTO_NOTCH_ON.store(true);
  }
  void TearDown() override {
    DX_FILTER_ON.store(false);
    (void)rt.run(tci_disconnect(*client));
    fs::remove_all(dir);
  }

  // minimodem's RTTY for the text, as 48 kHz float32.
  std::string recording(const std::string& text) {
    const auto txt = (dir / "text.txt").string();
    std::ofstream(txt) << text << "\n";
    const auto wav = (dir / "rtty.wav").string();
    EXPECT_TRUE(rttyq::minimodem_encode(txt, wav, 2125, 2295, 48000));
    return wav;
  }
};

TEST_F(RxLink, SimulatorRecordingIsCopiedByBothDecoders) {
  DX_FILTER_ON.store(true);
  const std::string sent = "CQ TEST DE IK0ABC IK0ABC K";
  test::RadioSim sim({"--rx-wav", recording("RYRYRY " + sent + " " + sent), "--quiet"});
  ASSERT_TRUE(test::connect_ready(rt, client, sim));
  EXPECT_TRUE(test::eventually([&] { return events.text("rtty").find(sent) != std::string::npos; }, 20s))
      << events.text("rtty");
  EXPECT_TRUE(test::eventually([&] { return events.text("rtty:dx").find("IK0ABC IK0ABC") != std::string::npos; }, 20s))
      << events.text("rtty:dx");
  // The pictures go along, in their JSON forms.
  const auto spectra = events.named("spectrum");
  ASSERT_FALSE(spectra.empty());
  EXPECT_EQ(spectra.front().payload["mags_db"].size(), 2048u);
  EXPECT_EQ(spectra.front().payload["sample_rate"], 48000);
  EXPECT_FALSE(events.named("spectrum:hd").empty());
  ASSERT_FALSE(events.named("scope").empty());
  EXPECT_EQ(events.named("scope").front().payload["xs"].size(), 512u);
}

TEST_F(RxLink, DxEventsOnlyWithTheDxFilterOn) {
  DX_FILTER_ON.store(false);
  const std::string sent = "CQ TEST DE IK0ABC IK0ABC K";
  test::RadioSim sim({"--rx-wav", recording("RYRYRY " + sent), "--quiet"});
  ASSERT_TRUE(test::connect_ready(rt, client, sim));
  EXPECT_TRUE(test::eventually([&] { return events.text("rtty").find(sent) != std::string::npos; }, 20s));
  EXPECT_TRUE(events.named("rtty:dx").empty());
}

}  // namespace
}  // namespace zuv
