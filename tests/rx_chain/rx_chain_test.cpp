// The receive chain frame by frame: event counts and forms, decoding, the transmit gate,
// retune against rebuild, rate changes and the switches.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <nlohmann/json.hpp>

#include "dsp/rx_chain/rx_chain.h"
#include "rtty_quality/rtty_signal.h"

namespace zuv {
namespace {

struct Recorder {
  std::vector<std::pair<std::string, std::string>> events;
  std::vector<std::pair<int, std::string>> recorded;
  std::size_t count(const std::string& name) const {
    std::size_t n = 0;
    for (auto& e : events) n += e.first == name;
    return n;
  }
  std::string text(const std::string& name) const {
    std::string out;
    for (auto& e : events)
      if (e.first == name) out += nlohmann::json::parse(e.second).get<std::string>();
    return out;
  }
};

struct FakeMulti : RxMultiDecoder {
  std::size_t audio = 0, slots = 0, texts = 0;
  void process_audio(std::span<const float>) override { ++audio; }
  void update_slots(std::span<const float> mags, uint64_t n) override {
    EXPECT_EQ(mags.size(), n / 2);
    ++slots;
  }
  void main_text(std::string_view, float, float) override { ++texts; }
};

class Chain : public ::testing::Test {
 protected:
  std::shared_ptr<RttyShared> rtty = rtty_shared_new();
  Recorder rec;
  bool muted = false;
  FakeMulti* multi = nullptr;
  int multi_builds = 0;
  RxChainServices services;
  RxChainState state;
  RxChainSwitches sw;

  void SetUp() override {
    services.rtty = rtty;
    services.emit = [this](std::string_view e, std::string_view j) { rec.events.emplace_back(e, j); };
    services.muted = [this] { return muted; };
    services.make_multi_decoder = [this](uint32_t) {
      auto m = std::make_unique<FakeMulti>();
      multi = m.get();
      ++multi_builds;
      return m;
    };
    services.recorder_push_text = [this](uint8_t d, std::string_view t) { rec.recorded.emplace_back(d, t); };
  }

  void feed(std::span<const float> x, uint32_t rate = 48000, std::size_t frame = 1024) {
    for (std::size_t pos = 0; pos < x.size(); pos += frame)
      rx_chain_process(state, services, x.subspan(pos, std::min(frame, x.size() - pos)), rate, sw);
  }
  void set_params(float mark, float space, float baud, float squelch = 65) {
    rtty_params_write(*rtty, [&](RttyParams& p) {
      p.mark_hz = mark;
      p.space_hz = space;
      p.baud = baud;
      p.squelch = squelch;
    });
  }
};

std::vector<float> signal(std::string_view text, double amp = 0.3, uint64_t seed = 1) {
  rttyq::SignalSpec s;
  s.amplitude = amp;
  s.seed = seed;
  auto x = rttyq::rtty_signal(s, text);
  rttyq::add_awgn(x, 20, s, seed + 100);
  return x;
}

TEST_F(Chain, OneSecondGivesTheFrameCountsAndForms) {
  const std::vector<float> x(48000, 0.0f);
  feed(x);
  EXPECT_EQ(rec.count("spectrum"), 43u);
  EXPECT_EQ(rec.count("spectrum:hd"), 39u);
  EXPECT_EQ(rec.count("scope"), 46u);
  EXPECT_EQ(rec.count("rtty"), 0u);
  for (auto& [name, json] : rec.events) {
    auto j = nlohmann::json::parse(json);
    if (name == "spectrum") {
      EXPECT_EQ(j["mags_db"].size(), 2048u);
      EXPECT_EQ(j["fft_size"], 4096);
      EXPECT_EQ(j["mags_db"][100].get<double>(), -240.0);
    } else if (name == "spectrum:hd") {
      EXPECT_EQ(j["mags_db"].size(), 2663u);
      EXPECT_EQ(j["fft_size"], 8192);
    } else if (name == "scope") {
      EXPECT_EQ(j["xs"].size(), 512u);
      EXPECT_EQ(j["ys"].size(), 512u);
    }
  }
  // The spectrum's sequence numbers run on without a gap.
  std::size_t seq = 0;
  for (auto& [name, json] : rec.events)
    if (name == "spectrum") {
      EXPECT_EQ(nlohmann::json::parse(json)["seq"], seq++);
    }
}

TEST_F(Chain, AFramesEventsGoOutTogetherInTheirOrder) {
  std::vector<std::vector<std::string>> handed;  // the names of each call, in order
  services.emit_together = [&](std::span<const RxChainEvent> events) {
    std::vector<std::string> names;
    for (const RxChainEvent& e : events) {
      names.emplace_back(e.event);
      rec.events.emplace_back(e.event, e.payload);
    }
    handed.push_back(names);
  };
  set_params(2125, 2295, 45.45f);
  const auto x = signal("RYRYRY CQ TEST DE IK2XYZ IK2XYZ K  ");
  feed(x);
  ASSERT_FALSE(handed.empty());
  // At most one call per frame, never an empty one; within it the chain's own order.
  EXPECT_LE(handed.size(), (x.size() + 1023) / 1024);
  const std::map<std::string, int> rank = {{"spectrum", 0}, {"spectrum:hd", 1}, {"rtty:dx", 2}, {"rtty", 3}, {"scope", 4}};
  std::size_t together = 0;
  for (const auto& names : handed) {
    ASSERT_FALSE(names.empty());
    for (std::size_t i = 1; i < names.size(); ++i) EXPECT_LT(rank.at(names[i - 1]), rank.at(names[i]));
    together += names.size() == 3;
  }
  EXPECT_GT(together, handed.size() / 2);  // most frames hand over their three pictures at once
  // The same events as one at a time: the text decodes as before.
  EXPECT_NE(rec.text("rtty").find("IK2XYZ"), std::string::npos);
}

TEST_F(Chain, PicturesNobodyTakesAreNotWrittenButTheStagesRunOn) {
  std::set<std::string, std::less<>> listened = {"spectrum:hd"};
  std::vector<std::string> asked;
  services.wanted = [&](std::string_view e) {
    asked.emplace_back(e);
    return listened.count(e) > 0;
  };
  const std::vector<float> x(48000, 0.0f);
  feed(x);
  EXPECT_EQ(rec.count("spectrum"), 0u);
  EXPECT_EQ(rec.count("scope"), 0u);
  EXPECT_EQ(rec.count("spectrum:hd"), 39u);
  // The multi-decoder still gets every spectrum, and the analyser counts on: a window that starts
  // listening sees the frame numbers of the whole connection.
  EXPECT_EQ(multi->slots, 43u);
  listened = {"spectrum", "scope"};
  feed(std::vector<float>(4096, 0.0f));
  ASSERT_GT(rec.count("spectrum"), 0u);
  EXPECT_GT(rec.count("scope"), 0u);
  for (auto& [name, json] : rec.events) {
    if (name == "spectrum") {
      EXPECT_GE(nlohmann::json::parse(json)["seq"].get<uint64_t>(), 43u);
    }
  }
  EXPECT_NE(std::find(asked.begin(), asked.end(), "scope"), asked.end());
}

TEST_F(Chain, HdSizeFollowsTheSettingAndOnlyRebuildsItsAnalyser) {
  sw.wf_fft_size = 16384;
  const std::vector<float> x(48000, 0.0f);
  feed(x);
  EXPECT_EQ(rec.count("spectrum:hd"), 31u);
  for (auto& [name, json] : rec.events) {
    if (name == "spectrum:hd") {
      EXPECT_EQ(nlohmann::json::parse(json)["mags_db"].size(), 5325u);
    }
  }
  const uint64_t seq_before = state.spectrum->seq;
  sw.wf_fft_size = 4096;  // anything but 16384 means 8192
  feed(std::vector<float>(1024, 0.0f));
  EXPECT_EQ(state.spectrum_hd->fft_size, 8192u);
  EXPECT_EQ(state.spectrum->seq, seq_before + 1);
}

TEST_F(Chain, HdBinsAndRounding) {
  EXPECT_EQ(rx_chain_hd_bins(8192, 48000), 2663u);
  EXPECT_EQ(rx_chain_hd_bins(16384, 48000), 5325u);
  EXPECT_EQ(rx_chain_hd_bins(8192, 0), 127795200u);
  SpectrumFrame f{{-12.34f, -12.35f, -0.05f, 3.25f}, 8, 48000, 0};
  rx_chain_trim_hd(f);
  ASSERT_EQ(f.mags_db.size(), 3u);  // ceil(8 * 15600 / 48000) = 3
  EXPECT_FLOAT_EQ(f.mags_db[0], -12.3f);
  EXPECT_FLOAT_EQ(f.mags_db[1], -12.4f);
  EXPECT_FLOAT_EQ(f.mags_db[2], -0.1f);
}

TEST_F(Chain, BothDecodersCopyAndTheRecorderGetsTheirText) {
  sw.dx_filter = true;
  const std::string sent = "CQ TEST DE IK0ABC IK0ABC K";
  auto x = signal(sent);
  x.insert(x.end(), 48000, 0.0f);
  feed(x);
  EXPECT_NE(rec.text("rtty").find(sent), std::string::npos) << rec.text("rtty");
  EXPECT_NE(rec.text("rtty:dx").find("IK0ABC IK0ABC"), std::string::npos) << rec.text("rtty:dx");
  std::string standard, dx;
  for (auto& [d, t] : rec.recorded) (d == 0 ? standard : dx) += t;
  EXPECT_EQ(standard, rec.text("rtty"));
  EXPECT_EQ(dx, rec.text("rtty:dx"));
  // The multi-decoder saw every frame's audio and main text, and every spectrum frame.
  ASSERT_NE(multi, nullptr);
  const std::size_t frames = (x.size() + 1023) / 1024;
  EXPECT_EQ(multi->audio, frames);
  EXPECT_EQ(multi->texts, frames);
  EXPECT_EQ(multi->slots, rec.count("spectrum"));
}

TEST_F(Chain, TransmitGateSilencesDecodersAndScopeButNotSpectra) {
  sw.dx_filter = true;
  feed(std::vector<float>(8192, 0.0f));
  rec.events.clear();
  const std::size_t audio_before = multi->audio, slots_before = multi->slots;
  muted = true;
  auto x = signal("RYRYRY CQ CQ DE IK0ABC K");
  const uint64_t standard_samples = state.standard->sample_count;
  set_params(2150, 2320, 45.45f);  // applied while muted
  feed(x);
  EXPECT_EQ(rec.count("rtty"), 0u);
  EXPECT_EQ(rec.count("rtty:dx"), 0u);
  EXPECT_EQ(rec.count("scope"), 0u);
  EXPECT_GT(rec.count("spectrum"), 100u);
  EXPECT_GT(rec.count("spectrum:hd"), 100u);
  EXPECT_EQ(multi->audio, audio_before);
  EXPECT_EQ(multi->slots, slots_before);
  EXPECT_EQ(state.standard->sample_count, standard_samples);  // no audio reached it
  EXPECT_EQ(state.standard->mark_hz, 2150.0f);
  EXPECT_EQ(state.dx->mark_hz, 2150.0f);
  EXPECT_TRUE(state.dx_resync_due);
  // The gate opens: decoding resumes, the DX decoder resynchronising first.
  muted = false;
  set_params(2125, 2295, 45.45f);
  feed(signal("CQ TEST DE IK0ABC IK0ABC K"));
  EXPECT_FALSE(state.dx_resync_due);
  EXPECT_NE(rec.text("rtty").find("IK0ABC"), std::string::npos);
  EXPECT_GT(rec.count("scope"), 0u);
}

TEST_F(Chain, SmallTuningChangesRetuneLargeOnesRebuild) {
  sw.dx_filter = true;
  const std::vector<float> x(4096, 0.0f);
  feed(x);
  auto same_standard = [&] { return state.standard->sample_count > 1; };  // a rebuilt one saw 1 sample
  struct Case {
    float mark, space, baud, squelch;
    bool retune_standard, retune_dx;
  } cases[] = {
      {2150, 2320, 45.45f, 65, true, true},    // mark moves 25 Hz, same shift
      {2210, 2380, 45.45f, 65, true, true},    // exactly 60 Hz
      {2210, 2380, 45.45f, 20, true, true},    // squelch only
      {2271, 2441, 45.45f, 20, false, false},  // 61 Hz
      {2271, 2441, 50.0f, 20, false, false},   // baud
      {2271, 2471, 50.0f, 20, false, false},   // shift 170 -> 200
  };
  for (const auto& c : cases) {
    feed(x);
    const uint64_t dx_count = state.dx->sample_count;
    set_params(c.mark, c.space, c.baud, c.squelch);
    rx_chain_process(state, services, std::span(x).first(1), 48000, sw);
    EXPECT_EQ(same_standard(), c.retune_standard) << c.mark << " " << c.baud;
    EXPECT_EQ(state.dx->sample_count > 1 && state.dx->sample_count > dx_count, c.retune_dx) << c.mark << " " << c.baud;
    EXPECT_EQ(state.standard->mark_hz, c.mark);
    EXPECT_EQ(state.tuning_mark, c.mark);
    EXPECT_EQ(state.dx->params.squelch, c.squelch);
    EXPECT_EQ(state.scope->xs.size(), 0u);  // a fresh scope with every build or retune
  }
}

TEST_F(Chain, RateChangeRebuildsEveryStageThatDependsOnIt) {
  sw.dx_filter = true;
  feed(std::vector<float>(8192, 0.0f));
  // Counted, not compared by address: a new decoder may reuse the old one's memory.
  const int builds = multi_builds;
  feed(std::vector<float>(4410 * 4, 0.0f), 44100, 441);
  EXPECT_EQ(state.noise_blanker_rate, 44100u);
  EXPECT_EQ(state.noise_blanker->delay_len, 330u);
  EXPECT_EQ(state.notch_rate, 44100u);
  EXPECT_EQ(state.spectrum->sample_rate, 44100u);
  EXPECT_EQ(state.spectrum_hd->sample_rate, 44100u);
  EXPECT_EQ(state.standard->sample_rate, 44100u);
  EXPECT_EQ(state.dx->sample_rate, 44100u);
  EXPECT_GT(multi_builds, builds);
  // The new analysers start their frames from nothing: the HD bins follow the new rate.
  for (auto& [name, json] : rec.events) {
    if (name != "spectrum:hd") continue;
    auto j = nlohmann::json::parse(json);
    if (j["sample_rate"] == 44100) {
      EXPECT_EQ(j["mags_db"].size(), rx_chain_hd_bins(8192, 44100));
    }
  }
  // The same rate again changes nothing.
  const uint64_t seq = state.spectrum->seq;
  feed(std::vector<float>(4410, 0.0f), 44100, 441);
  EXPECT_GT(state.spectrum->seq, seq);
}

TEST_F(Chain, SwitchesDropAndRebuildStages) {
  sw.dx_filter = true;
  feed(std::vector<float>(8192, 0.01f));
  ASSERT_TRUE(state.dx && state.noise_blanker && state.notch);
  sw.dx_filter = sw.noise_blanker = sw.auto_notch = false;
  feed(std::vector<float>(1024, 0.01f));
  EXPECT_FALSE(state.dx || state.noise_blanker || state.notch);
  sw.dx_filter = sw.noise_blanker = sw.auto_notch = true;
  feed(std::vector<float>(1024, 0.01f));
  ASSERT_TRUE(state.dx && state.noise_blanker && state.notch);
  EXPECT_EQ(state.dx->sample_count, 1024u);
  EXPECT_EQ(state.noise_blanker->sample_count, 1024u);
  EXPECT_EQ(state.notch->buffer.size(), 1024u);
}

TEST_F(Chain, EmptyFramePassesEverything) {
  rx_chain_process(state, services, {}, 48000, sw);
  EXPECT_FALSE(state.first_frame_logged);
  EXPECT_TRUE(rec.events.empty());
  EXPECT_EQ(multi->texts, 1u);  // the main text goes to the multi-decoder even when empty
}

TEST_F(Chain, BlankerAndNotchReachTheDecoders) {
  // A loud click train and a strong carrier on top of a good signal: with both stages the copy
  // is clean; the raw audio still shows the carrier in the spectrum.
  const std::string sent = "CQ TEST DE IK0ABC IK0ABC K";
  rttyq::SignalSpec s;
  s.amplitude = 0.1;
  s.lead_idle_s = 0.5;
  s.diddle_chars = 42;  // about 7 s of LTRS while the notch finds the carrier
  auto x = rttyq::rtty_signal(s, sent);
  rttyq::add_awgn(x, 15, s, 5);
  rttyq::add_carrier(x, 2210, 0.3, 48000);
  rttyq::add_clicks(x, 20, 1.0, 48000, 9);
  feed(x);
  EXPECT_NE(rec.text("rtty").find(sent), std::string::npos) << rec.text("rtty");
  EXPECT_EQ(state.notch->notches.size(), 1u);
}

}  // namespace
}  // namespace zuv
