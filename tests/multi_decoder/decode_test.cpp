// The multi-decoder on receive audio: stations made by the program's modulator and by minimodem,
// fed as the receive chain feeds it (audio blocks of 1024 samples, then the spectrum frames of a
// 4096-point analyser), with a clock that follows the audio.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "dsp/multi_decoder/multi_decoder.h"
#include "dsp/spectrum/spectrum_analyser.h"
#include "events.h"
#include "passband.h"
#include "runtime/process_settings.h"

namespace zuv {
namespace {

using namespace std::chrono_literals;
// Tones are bin centres: a signal's mark comes within one bin of its true tone.
constexpr float kBinHz = 48000.0f / 4096.0f;

class Receiver {
 public:
  test::DecoderEvents events;
  std::vector<uint64_t> event_sample;  // the audio position of every event, in order
  uint64_t samples = 0;
  Instant t0 = std::chrono::steady_clock::now();
  MultiDecoder d = multi_decoder_new(test::kAudioRate, events.sink(), scp_store_new(), [this] { return now(); });
  SpectrumAnalyser spectrum = std::move(spectrum_new(4096, 1024, test::kAudioRate)).value();

  Instant now() const {
    return t0 + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(static_cast<double>(samples) / test::kAudioRate));
  }

  void feed(const std::vector<float>& audio) {
    for (std::size_t at = 0; at + 1024 <= audio.size(); at += 1024) {
      const std::span<const float> block(audio.data() + at, 1024);
      multi_decoder_process_audio(d, block);
      for (const SpectrumFrame& f : spectrum_push(spectrum, block)) multi_decoder_update_slots(d, f.mags_db, f.fft_size);
      samples += 1024;
      while (event_sample.size() < events.all().size()) event_sample.push_back(samples);
    }
  }
};

std::string cq(const std::string& call, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += "CQ CQ TEST DE " + call + " " + call + " " + call + " PSE K\n";
  return s;
}

class FiveStations : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (!rttyq::minimodem_available()) GTEST_SKIP() << "minimodem is not installed";
    SIDEBAND_UPPER.store(GetParam());
  }
  void TearDown() override { SIDEBAND_UPPER.store(false); }
};

TEST_P(FiveStations, EachCallIsSpottedOnItsMarkTone) {
  const bool upper = GetParam();
  // Five stations across the passband, 5 dB apart (20 dB between the strongest and the weakest),
  // two of them keyed by minimodem.
  const std::vector<test::Station> stations = {
      {cq("K1AR", 3), 330.0f, 0.0f, false, 0.0f},   {cq("K3LR", 3), 900.0f, -5.0f, true, 0.4f},
      {cq("N2IC", 3), 1400.0f, -10.0f, false, 0.9f}, {cq("K5ZD", 3), 1950.0f, -15.0f, true, 0.2f},
      {cq("N6MJ", 3), 2620.0f, -20.0f, false, 0.6f}};
  Receiver rx;
  rx.feed(test::passband(stations, upper, 20.0f));

  std::vector<int> counts;
  for (const auto& n : rx.events.named("multi:slots")) counts.push_back(n.get<int>());
  ASSERT_FALSE(counts.empty());
  EXPECT_EQ(counts.front(), 5);
  EXPECT_EQ(*std::max_element(counts.begin(), counts.end()), 5);

  for (const test::Station& s : stations) {
    const std::string call = s.text.substr(14, 4);
    const float mark = upper ? s.lower_hz + 170.0f : s.lower_hz;
    const float space = upper ? s.lower_hz : s.lower_hz + 170.0f;
    bool found = false;
    for (const auto& spot : rx.events.named("signal:spot")) {
      if (spot["call"] != call) continue;
      found = true;
      EXPECT_NEAR(spot["audio_hz"].get<float>(), mark, kBinHz) << call;
      EXPECT_EQ(spot["audio_hz"], spot["mark_hz"]);
      // The space tone is the other peak of the pair, within the search's 18 Hz of the shift.
      EXPECT_NEAR(spot["space_hz"].get<float>(), space, 18.0f) << call;
      EXPECT_TRUE(spot["sure"].get<bool>()) << call;  // a call of the SCP list, copied in full
      EXPECT_EQ(spot["heard_as"], call);
      EXPECT_GT(spot["timestamp_ms"].get<uint64_t>(), 1600000000000u);
    }
    EXPECT_TRUE(found) << call << " not spotted";
  }
  // Nothing but these calls, each spotted once in 20 s.
  std::multiset<std::string> calls;
  for (const auto& spot : rx.events.named("signal:spot")) calls.insert(spot["call"].get<std::string>());
  EXPECT_EQ(calls, (std::multiset<std::string>{"K1AR", "K3LR", "K5ZD", "N2IC", "N6MJ"}));
  // None of them is withdrawn (a fragment of a call may be).
  for (const auto& r : rx.events.named("signal:retract")) EXPECT_EQ(calls.count(r["call"].get<std::string>()), 0u);
}

INSTANTIATE_TEST_SUITE_P(Sideband, FiveStations, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "DIGU" : "DIGL"; });

TEST(MultiDecoder, ANewStationOnTheSameToneWithdrawsTheOldCall) {
  SIDEBAND_UPPER.store(false);
  Receiver rx;
  rx.feed(test::passband({{cq("K1AR", 2) + cq("K3LR", 2), 1200.0f, 0.0f, false, 0.0f}}, false, 26.0f));
  const auto all = rx.events.all();
  int spot_k1ar = -1, retract_k1ar = -1, spot_k3lr = -1;
  for (int i = 0; i < static_cast<int>(all.size()); ++i) {
    const auto& e = all[static_cast<std::size_t>(i)];
    if (e.name == "signal:spot" && e.payload["call"] == "K1AR" && spot_k1ar < 0) spot_k1ar = i;
    if (e.name == "signal:spot" && e.payload["call"] == "K3LR" && spot_k3lr < 0) spot_k3lr = i;
    if (e.name == "signal:retract" && e.payload["call"] == "K1AR" && retract_k1ar < 0) {
      retract_k1ar = i;
      EXPECT_NEAR(e.payload["audio_hz"].get<float>(), 1200.0f, kBinHz);
      EXPECT_EQ(e.payload.size(), 2u);
    }
  }
  ASSERT_GE(spot_k1ar, 0);
  ASSERT_GE(retract_k1ar, 0);
  ASSERT_GE(spot_k3lr, 0);
  EXPECT_LT(spot_k1ar, retract_k1ar);
  EXPECT_LT(retract_k1ar, spot_k3lr);  // the withdrawal goes out before the new call's spot
}

TEST(MultiDecoder, TheMainSignalFollowsTheStandardDecodersText) {
  test::DecoderEvents events;
  Instant now = std::chrono::steady_clock::now();
  MultiDecoder d = multi_decoder_new(48000, events.sink(), scp_store_new(), [&] { return now; });
  const auto say = [&](std::string_view text, float mark) {
    now += 1s;
    multi_decoder_main_text(d, text, mark, mark + 170.0f);
  };
  say("CQ CQ TEST DE K1AR K1AR K1AR K ", 2125.0f);
  ASSERT_EQ(events.named("signal:spot").size(), 1u);
  EXPECT_EQ(events.named("signal:spot")[0]["call"], "K1AR");
  EXPECT_EQ(events.named("signal:spot")[0]["audio_hz"], 2125);
  EXPECT_EQ(events.named("signal:spot")[0]["space_hz"], 2295);
  // Retuned by 10 Hz: the same signal, the call is not repeated within 20 s.
  say("CQ CQ TEST DE K1AR K1AR K1AR K ", 2135.0f);
  EXPECT_EQ(events.named("signal:spot").size(), 1u);
  // Retuned by 20 Hz: another signal; its call is spotted at once.
  say("CQ CQ TEST DE K1AR K1AR K1AR K ", 2155.0f);
  ASSERT_EQ(events.named("signal:spot").size(), 2u);
  EXPECT_EQ(events.named("signal:spot")[1]["audio_hz"], 2155);
  // Empty text: nothing until 2 s of silence, then one finalising pass only.
  const std::size_t before = events.all().size();
  for (int i = 0; i < 10; ++i) multi_decoder_main_text(d, "", 2155.0f, 2325.0f);
  EXPECT_EQ(events.all().size(), before);
  EXPECT_FALSE(d.main_finalised);
  now += 2s;
  multi_decoder_main_text(d, "", 2155.0f, 2325.0f);
  EXPECT_TRUE(d.main_finalised);
}

}  // namespace
}  // namespace zuv
