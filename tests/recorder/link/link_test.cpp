// The recorder behind the real radio link and receive chain: the TCI simulator plays a recording,
// and the recording's files hold what it played and what the decoders made of it.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>

#include "../../common/temp_dir.h"
#include "audio_quality.h"
#include "dsp/rx_chain/rx_chain_session.h"
#include "radio_sim.h"
#include "recorder/attach.h"
#include "recorder/rec_commands.h"
#include "rtty_quality/minimodem.h"
#include "rtty_quality/wav_io.h"
#include "runtime/process_settings.h"
#include "tci/commands.h"

namespace zuv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::slurp;

class RecorderLink : public ::testing::Test {
 protected:
  // The recorder outlives the runtime's threads, which feed it; the events outlive both.
  test::Events events;
  test::TempDir tmp;
  Recorder rec;
  test::Runtime rt;
  std::shared_ptr<TciClient> client = std::make_shared<TciClient>(events.sink(), rtty_shared_new(), nullptr);

  void SetUp() override {
    recorder_attach(rec, client, rt.executor(), events.sink());
    RxChainHookConfig chain;
    chain.recorder_push_text = recorder_text_hook(rec);
    client->hooks.make_rx_chain = rx_chain_hook(chain);
    NOISE_BLANKER_ON.store(true);
    AUTO_NOTCH_ON.store(true);
  }
  void TearDown() override {
    DX_FILTER_ON.store(false);
    (void)recorder_stop(rec);
    (void)rt.run(tci_disconnect(*client));
  }
  // Starts a recording the way rec_start does, with the radio's state and the I/Q texts.
  RecorderStatus start(uint64_t seconds, bool iq) {
    RecStartArgs args;
    args.folder = tmp.path.string();
    args.band = "40m";
    args.parts = {"7040.0", "DIGL"};
    args.iq = iq;
    auto req = rec_start_request(args, tci_rig(*client));
    EXPECT_TRUE(req.ok());
    req->seconds = seconds;  // shorter than a command may ask, to keep the test short
    auto st = recorder_start(rec, *req);
    EXPECT_TRUE(st.ok()) << st.error();
    if (iq) rt.run(rec_start_iq(*client));
    return *st;
  }
  // The final "rec:state" of a recording that stopped by itself.
  bool wait_stopped(std::chrono::milliseconds limit) {
    return test::eventually(
        [&] {
          auto ev = events.named("rec:state");
          return !ev.empty() && ev.back().payload["active"] == false;
        },
        limit);
  }
  fs::path file(const RecorderStatus& st, const std::string& suffix) { return fs::path(st.dir) / (st.stem + "." + suffix); }
};

TEST_F(RecorderLink, DecoderTextOfAnRttyRecordingEndsUpInItsFiles) {
  if (!rttyq::minimodem_available()) GTEST_SKIP() << "minimodem is not installed";
  const std::string sent = "CQ TEST DE IK0ABC IK0ABC K";
  std::ofstream(tmp.path / "text.txt") << "RYRYRY " << sent << "\n";
  const auto wav = (tmp.path / "rtty.wav").string();
  ASSERT_TRUE(rttyq::minimodem_encode((tmp.path / "text.txt").string(), wav, 2125, 2295, 48000));
  DX_FILTER_ON.store(true);
  test::RadioSim sim({"--rx-wav", wav});
  ASSERT_TRUE(test::connect_ready(rt, client, sim));
  const RecorderStatus st = start(14, true);
  ASSERT_TRUE(wait_stopped(40s));
  // After the automatic stop the radio link itself ends the I/Q stream.
  EXPECT_TRUE(sim.wait_received("iq_stop:0;"));
  const auto received = sim.received();
  const auto at = [&](const std::string& t) { return std::find(received.begin(), received.end(), t) - received.begin(); };
  EXPECT_LT(at("iq_samplerate:48000;"), at("iq_start:0;"));
  EXPECT_LT(at("iq_start:0;"), at("iq_stop:0;"));

  const std::string std_text = slurp(file(st, "std.txt"));
  EXPECT_NE(std_text.find(sent), std::string::npos) << std_text;
  EXPECT_TRUE(std_text.ends_with("\n[+00:14] end\n")) << std_text;
  const std::string dx_text = slurp(file(st, "dx.txt"));
  EXPECT_NE(dx_text.find("IK0ABC IK0ABC"), std::string::npos) << dx_text;
  // The simulator's I/Q: a carrier of amplitude 0.1.
  const std::string iq = slurp(file(st, "iq.wav"));
  ASSERT_GT(iq.size(), 68u + 8 * 1000);
  for (std::size_t i = 0; i < 1000; ++i) {
    float v[2];
    std::memcpy(v, iq.data() + 68 + 8 * i, 8);
    ASSERT_NEAR(std::hypot(v[0], v[1]), 0.1, 1e-4) << i;
  }
  EXPECT_NE(slurp(file(st, "info.txt")).find("rig: vfo 7040000 Hz, mode digl, dds 7050000, filter 1500..2700 Hz, agc normal\n"
                                             "I/Q: 48000 Hz around the panorama centre (DDS 7050000 Hz)\n"),
            std::string::npos);
  EXPECT_NE(slurp(file(st, "iq.txt")).find("Center (DDS)  : 7050000 Hz\r\n"), std::string::npos);
}

// The simulator loops a source of 40 frames; every recording starts on a frame.
struct Source {
  static constexpr std::size_t kFrame = 1024, kLength = 40 * kFrame;
  std::vector<float> samples;
  // Noise: any value may come, so the stored samples show the gain and the clamping exactly.
  static Source noise() {
    Source s;
    std::mt19937 rng(11);
    std::normal_distribution<float> g(0.0f, 0.3f);
    for (auto& v : s.samples) v = g(rng);
    return s;
  }
  // Tones in the receiver's passband, each a whole number of periods long, so that the loop has
  // no seam: what an MP3 at 96 kbit/s keeps well.
  static Source tones() {
    Source s;
    std::mt19937 rng(12);
    std::uniform_int_distribution<int> cycles(256, 2560);  // 300 to 3000 Hz
    std::uniform_real_distribution<double> phase(0, 2 * M_PI);
    for (int t = 0; t < 12; ++t) {
      const int m = cycles(rng);
      const double ph = phase(rng);
      for (std::size_t i = 0; i < kLength; ++i)
        s.samples[i] += static_cast<float>(0.05 * std::sin(2 * M_PI * m * static_cast<double>(i) / kLength + ph));
    }
    return s;
  }

 private:
  Source() : samples(kLength, 0.0f) {}
};

TEST_F(RecorderLink, Mp3HoldsWhatTheSimulatorPlayedWithUnitGainAndTheEncoderDelay) {
  const Source src = Source::tones();
  rttyq::write_wav_float((tmp.path / "src.wav").string(), src.samples, 48000);
  test::RadioSim sim({"--rx-wav", (tmp.path / "src.wav").string(), "--quiet"});
  ASSERT_TRUE(test::connect_ready(rt, client, sim));
  const RecorderStatus st = start(3, false);
  ASSERT_TRUE(wait_stopped(20s));
  const auto decoded = mp3test::ffmpeg_decode(file(st, "mp3").string(), tmp.path.string());
  ASSERT_GT(decoded.size(), 48000u * 3);
  // The first stored sample is the start of some frame of the source; the decoder gives it back
  // 480 samples later.
  double best_snr = -1e9, best_level = 0;
  for (std::size_t k = 0; k < Source::kLength; k += Source::kFrame) {
    double err = 0, sig = 0, cross = 0;
    for (std::size_t i = 4800; i < 4800 + 48000; ++i) {
      const double ref = src.samples[(k + i) % Source::kLength], dec = decoded[i + 480];
      err += (dec - ref) * (dec - ref);
      sig += ref * ref;
      cross += ref * dec;
    }
    const double snr = 10 * std::log10(sig / std::max(err, 1e-20));
    if (snr > best_snr) {
      best_snr = snr;
      best_level = cross / sig;
    }
  }
  EXPECT_GT(best_snr, 40.0);
  EXPECT_NEAR(best_level, 1.0, 0.005);
}

TEST_F(RecorderLink, WavHoldsExactlyWhatTheSimulatorPlayed) {
  Source src = Source::noise();
  src.samples[100] = 1.7f;  // clamped to full scale
  rttyq::write_wav_float((tmp.path / "src.wav").string(), src.samples, 48000);
  test::RadioSim sim({"--rx-wav", (tmp.path / "src.wav").string(), "--quiet"});
  ASSERT_TRUE(test::connect_ready(rt, client, sim));
  // The radio streams at 24000 Hz from now on: the audio goes to a 16-bit WAV.
  ASSERT_TRUE(rt.run(tci_send(*client, "audio_samplerate:24000;")).ok());
  // The first frame at the new rate follows whatever audio the chain still has to work through,
  // which takes a while on a loaded machine.
  ASSERT_TRUE(test::eventually(
      [&] {
        for (auto& e : events.named("tci:msg"))
          if (e.payload.contains("binary") && e.payload["binary"]["sample_rate"] == 24000) return true;
        return false;
      },
      20s))
      << "sample rates asked of the radio: " << ::testing::PrintToString([&] {
           std::vector<std::string> rates;
           for (const auto& t : sim.received())
             if (t.starts_with("audio_samplerate:")) rates.push_back(t);
           return rates;
         }());
  const RecorderStatus st = start(2, false);
  ASSERT_TRUE(wait_stopped(20s));
  // The block that reaches the length is stored whole.
  const std::string wav = slurp(file(st, "wav"));
  ASSERT_EQ(wav.size(), 44u + 2 * 47 * 1024);
  std::vector<int16_t> stored(47 * 1024);
  std::memcpy(stored.data(), wav.data() + 44, 2 * stored.size());
  bool found = false;
  for (std::size_t k = 0; k < Source::kLength && !found; k += Source::kFrame) {
    bool all = true;
    for (std::size_t i = 0; i < stored.size() && all; ++i) {
      const float x = std::clamp(src.samples[(k + i) % Source::kLength], -1.0f, 1.0f);
      all = stored[i] == static_cast<int16_t>(x * 32767.0f);
    }
    found = all;
  }
  EXPECT_TRUE(found) << "the stored samples are no run of the source";
  EXPECT_NE(slurp(file(st, "txt")).find("Sample rate   : 24000 Hz (mono, 16 bit)\r\n"), std::string::npos);
}

}  // namespace
}  // namespace zuv
