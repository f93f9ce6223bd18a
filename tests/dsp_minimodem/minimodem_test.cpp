// Our transmitter and both decoders against Debian's minimodem, on real files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "dsp/dx/dx_demod.h"
#include "dsp/rtty/rtty_demod.h"
#include "dsp/tx/tx_modulator.h"
#include "rtty_quality/minimodem.h"
#include "rtty_quality/rtty_signal.h"
#include "rtty_quality/wav_io.h"

namespace zuv {
namespace {

namespace fs = std::filesystem;

class Minimodem : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!rttyq::minimodem_available()) GTEST_SKIP() << "minimodem is not installed";
    std::string tmpl = (fs::temp_directory_path() / "zuv-mm-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

std::vector<float> modulate(std::string_view text) {
  auto m = tx_mod_new(45.45f, 2125, 2295, tx_lead_in_samples(0), 200 * 48);
  tx_mod_append_text(m, text);
  m.finishing = true;
  std::vector<float> x;
  while (!m.done) tx_mod_fill(m, 4800, x);
  for (float& v : x) v *= 0.5f;
  return x;
}

// Our modulator sends two stop bits. minimodem's RTTY mode expects 1.5 and, on short figures
// runs, its frame search then misplaces a frame now and then (an independent two-stop-bit
// signal shows the same); told the stop bits it copies every text exactly.
TEST_F(Minimodem, DecodesOurModulatorExactly) {
  struct Case {
    std::string text;
    const char* stop_bits;
  } cases[] = {
      {"CQ CQ DE IK0ABC IK0ABC 599 001 TU", "1.5"},
      {"CQ CQ DE IK0ABC IK0ABC 599 001 TU", "2.0"},
      {"RST 599 NR 0123 QTH ROMA, (IT) - OK? 73/88: $5 'HI' \"GL\" #1 & 2.5;", "2.0"},
      {"599 599 599 TU 5NN 5NN", "2.0"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(rttyq::write_wav_float(path("ours.wav"), modulate(c.text), 48000));
    auto args = rttyq::minimodem_args(false, 2125, 2295);
    args.insert(args.end(), {"--stopbits", c.stop_bits, "-f", path("ours.wav")});
    auto got = rttyq::run_capture(args);
    ASSERT_TRUE(got);
    while (!got->empty() && (got->back() == '\n' || got->back() == '\r')) got->pop_back();
    EXPECT_EQ(*got, c.text) << "stop bits " << c.stop_bits;
  }
}

std::string run_standard(const std::vector<float>& x, uint32_t rate) {
  RttyParams p;  // defaults: 2125/2295 Hz, 45.45 baud, squelch 65
  auto d = rtty_demod_new(rate, p);
  std::string out;
  for (size_t i = 0; i < x.size(); i += 2048)
    out += rtty_demod_process(d, std::span(x).subspan(i, std::min<size_t>(2048, x.size() - i)));
  return out + rtty_demod_process(d, std::vector<float>(rate, 0.0f));
}

std::string run_dx(const std::vector<float>& x, uint32_t rate) {
  auto d = dx_demod_new(rate, 2125, 2295, 45.45f, dx_params_with_squelch(65));
  std::string out;
  for (size_t i = 0; i < x.size(); i += 2048)
    out += dx_demod_process(d, std::span(x).subspan(i, std::min<size_t>(2048, x.size() - i)));
  return out + dx_demod_process(d, std::vector<float>(rate, 0.0f));
}

TEST_F(Minimodem, OurDecodersCopyMinimodemExactlyFromTenDecibels) {
  const std::string text = "CQ CQ DE IK0ABC IK0ABC 599 001 TU QRZ? 5NN 0042 K1ABC/P DL2XYZ 73";
  {
    // minimodem sends no LTRS before its first character, and a decoder that has been listening
    // to noise may be in figures case; the leading space (unshift on space) settles the case, as
    // RTTY senders do.
    std::ofstream(path("text.txt")) << " " << text;
  }
  ASSERT_TRUE(rttyq::minimodem_encode(path("text.txt"), path("mm.wav"), 2125, 2295, 48000));
  auto wav = rttyq::read_wav(path("mm.wav"));
  ASSERT_TRUE(wav);
  ASSERT_EQ(wav->rate, 48000u);
  ASSERT_GT(wav->samples.size(), 48000u * 10);

  // Receive audio goes on around the transmission: 2.5 s before it and 1 s after.
  double peak = 0;
  for (float v : wav->samples) peak = std::max(peak, static_cast<double>(std::fabs(v)));
  std::vector<float> clean(48000 * 5 / 2, 0.0f);
  for (float v : wav->samples) clean.push_back(static_cast<float>(v * 0.1 / peak));
  clean.insert(clean.end(), 48000, 0.0f);

  // Every character of the transmission must be copied exactly. Around it the decoders may add
  // a few characters framed from the noise: STANDARD's squelch stays open at least four bit
  // times after the signal drops, and DX NOISE FILTER can carry a sync found in the noise into
  // the signal's first characters while its level trackers rise.
  rttyq::SignalSpec level;  // amplitude 0.1, the level we scaled to
  for (double snr : {10.0, 15.0, 20.0, 30.0}) {
    for (uint64_t seed : {1, 2, 3, 4}) {
      auto x = clean;
      rttyq::add_awgn(x, snr, level, seed);
      for (bool dx : {false, true}) {
        const std::string got = dx ? run_dx(x, 48000) : run_standard(x, 48000);
        const auto at = got.find(text);
        ASSERT_NE(at, std::string::npos) << (dx ? "DX" : "STANDARD") << " at " << snr << " dB seed "
                                         << seed << ": " << got;
        EXPECT_LE(at, 4u) << got;
        EXPECT_LE(got.size() - at - text.size(), 4u) << got;
      }
    }
  }
}

}  // namespace
}  // namespace zuv
