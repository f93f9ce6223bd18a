// Receive audio with several RTTY stations in the passband, as a radio would hand it over: each
// station made by the program's own modulator or by minimodem (the outside yardstick), at its
// own tones and level, mixed with white noise, 48000 samples per second.
#pragma once

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "dsp/tx/tx_modulator.h"
#include "rtty_quality/minimodem.h"
#include "rtty_quality/wav_io.h"

namespace zuv::test {

struct Station {
  std::string text;         // keyed once, then idle
  float lower_hz = 0.0f;    // the lower tone; the other lies 170 Hz above
  float level_db = 0.0f;    // relative to the strongest
  bool by_minimodem = false;
  float start_s = 0.0f;     // when it starts keying
};

inline constexpr uint32_t kAudioRate = 48000;

// The station's keying at its tones; `upper`: the mark is the higher tone (DIGU).
inline std::vector<float> keyed(const Station& s, bool upper, std::size_t samples) {
  const float mark = upper ? s.lower_hz + 170.0f : s.lower_hz;
  const float space = upper ? s.lower_hz : s.lower_hz + 170.0f;
  std::vector<float> out(static_cast<std::size_t>(s.start_s * kAudioRate), 0.0f);
  if (s.by_minimodem) {
    const auto dir = std::filesystem::temp_directory_path() / ("zuv-passband-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto txt = (dir / "text.txt").string(), wav = (dir / "out.wav").string();
    std::ofstream(txt) << s.text << "\n";
    if (rttyq::minimodem_encode(txt, wav, mark, space, kAudioRate))
      if (auto w = rttyq::read_wav(wav)) out.insert(out.end(), w->samples.begin(), w->samples.end());
    std::filesystem::remove_all(dir);
  } else {
    TxModulator m = tx_mod_new(45.45f, mark, space, 0, kAudioRate / 2);
    tx_mod_append_text(m, s.text);
    tx_mod_fill(m, samples > out.size() ? samples - out.size() : 0, out);
  }
  out.resize(samples, 0.0f);
  // Same peak for every source, then the station's level.
  float peak = 0.0f;
  for (float v : out) peak = std::max(peak, std::fabs(v));
  const float gain = peak > 0.0f ? 0.3f * std::pow(10.0f, s.level_db / 20.0f) / peak : 0.0f;
  for (float& v : out) v *= gain;
  return out;
}

// All stations, and white noise of the given standard deviation.
inline std::vector<float> passband(const std::vector<Station>& stations, bool upper, float seconds,
                                   float noise_sigma = 0.003f, uint64_t seed = 7) {
  const auto n = static_cast<std::size_t>(seconds * kAudioRate);
  std::vector<float> mix(n, 0.0f);
  for (const Station& s : stations) {
    const auto one = keyed(s, upper, n);
    for (std::size_t i = 0; i < n; ++i) mix[i] += one[i];
  }
  std::mt19937_64 rng(seed);
  std::normal_distribution<float> g(0.0f, noise_sigma);
  for (float& v : mix) v += g(rng);
  return mix;
}

}  // namespace zuv::test
