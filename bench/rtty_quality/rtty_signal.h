// Test signals for the RTTY decoders, written independently of the program's transmitter: an
// ITA2 encoder of its own, a phase-continuous FSK synthesiser with a random start phase, a
// choice of stop-bit length and a small baud error, and the channels the harness applies
// (white Gaussian noise at an SNR in 2500 Hz, clicks, a steady carrier). A frequency offset and
// reversed shift are simply other tones in the signal description.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace rttyq {

struct SignalSpec {
  double sample_rate = 48000;
  double baud = 45.45;
  double mark_hz = 2125;
  double space_hz = 2295;
  double stop_bits = 1.5;
  double baud_error = 0.0;   // relative, e.g. 0.005 sends 0.5 % fast
  double amplitude = 0.1;    // peak
  double lead_idle_s = 1.0;  // steady mark before the diddle
  int diddle_chars = 6;      // LTRS characters before the text
  double tail_s = 0.5;       // steady mark after the text
  double silence_s = 0.3;    // silence before and after the signal
  uint64_t seed = 1;
  double hop_at_sample = -1;  // from this sample of the signal on, both tones move by hop_hz
  double hop_hz = 0;
};

// A signalling element: a level (mark or space) held for a number of bit times.
struct Element {
  bool mark;
  double bits;
};

// ITA2 codes for text, with the shifts a simple sender inserts. Lower case is sent upper case;
// characters outside the code are skipped; '\n' goes as CR LF.
inline std::vector<uint8_t> ita2_codes(std::string_view text) {
  static constexpr std::string_view kL("\0E\nA SIU\rDRJNFCKTZLWHYPQOBG\0MXV\0", 32);
  static constexpr std::string_view kF("\0" "3\n- \a87\r$4',!:(5\")2#6019?&\0./;\0", 32);
  std::vector<uint8_t> out;
  bool figs = false;
  for (char ch : text) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    if (ch == '\n') {
      out.push_back(8);
      out.push_back(2);
      continue;
    }
    if (ch == ' ') {
      out.push_back(4);
      figs = false;  // receivers unshift on space
      continue;
    }
    auto l = kL.find(ch);
    if (ch != 0 && l != std::string_view::npos) {
      if (figs) out.push_back(31);
      figs = false;
      out.push_back(static_cast<uint8_t>(l));
      continue;
    }
    auto f = kF.find(ch);
    if (ch != 0 && f != std::string_view::npos) {
      if (!figs) out.push_back(27);
      figs = true;
      out.push_back(static_cast<uint8_t>(f));
    }
  }
  return out;
}

inline void push_frame(std::vector<Element>& el, uint8_t code, double stop_bits) {
  el.push_back({false, 1.0});
  for (int i = 0; i < 5; ++i) el.push_back({((code >> i) & 1) != 0, 1.0});
  el.push_back({true, stop_bits});
}

inline std::vector<Element> rtty_elements(const SignalSpec& s, const std::vector<uint8_t>& codes) {
  std::vector<Element> el;
  el.push_back({true, s.lead_idle_s * s.baud});
  for (int i = 0; i < s.diddle_chars; ++i) push_frame(el, 31, s.stop_bits);
  for (uint8_t c : codes) push_frame(el, c, s.stop_bits);
  el.push_back({true, s.tail_s * s.baud});
  return el;
}

// Phase-continuous FSK of the elements, framed by silence.
inline std::vector<float> synthesise(const SignalSpec& s, const std::vector<Element>& el) {
  std::mt19937_64 rng(s.seed);
  std::uniform_real_distribution<double> uni(0.0, 2.0 * M_PI);
  double phase = uni(rng);
  const double bit_len = s.sample_rate / (s.baud * (1.0 + s.baud_error));
  const auto silence = static_cast<size_t>(s.silence_s * s.sample_rate);
  std::vector<float> out(silence, 0.0f);
  double t_end = 0.0;  // end of the current element, in samples from the signal start
  size_t n = 0;
  for (const Element& e : el) {
    t_end += e.bits * bit_len;
    const double hz = e.mark ? s.mark_hz : s.space_hz;
    for (; static_cast<double>(n) < t_end; ++n) {
      const bool hopped = s.hop_at_sample >= 0 && static_cast<double>(n) >= s.hop_at_sample;
      const double step = 2.0 * M_PI * (hz + (hopped ? s.hop_hz : 0.0)) / s.sample_rate;
      out.push_back(static_cast<float>(s.amplitude * std::sin(phase)));
      phase = std::fmod(phase + step, 2.0 * M_PI);
    }
  }
  out.insert(out.end(), silence, 0.0f);
  return out;
}

inline std::vector<float> rtty_signal(const SignalSpec& s, std::string_view text) {
  return synthesise(s, rtty_elements(s, ita2_codes(text)));
}

// White Gaussian noise whose power in 2500 Hz is the signal power (amplitude^2/2) over the SNR.
inline void add_awgn(std::vector<float>& x, double snr_db, const SignalSpec& s, uint64_t seed) {
  std::mt19937_64 rng(seed);
  const double ps = s.amplitude * s.amplitude / 2.0;
  const double n_in_band = ps / std::pow(10.0, snr_db / 10.0);
  const double sigma = std::sqrt(n_in_band * (s.sample_rate / 2.0) / 2500.0);
  std::normal_distribution<double> g(0.0, sigma);
  for (float& v : x) v = static_cast<float>(v + g(rng));
}

// Clicks: single-sample impulses of the given peak at random times, `per_second` on average.
inline void add_clicks(std::vector<float>& x, double per_second, double peak, double sample_rate,
                       uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const double p = per_second / sample_rate;
  for (float& v : x)
    if (u(rng) < p) v += static_cast<float>(u(rng) < 0.5 ? peak : -peak);
}

inline void add_carrier(std::vector<float>& x, double hz, double amplitude, double sample_rate) {
  for (size_t n = 0; n < x.size(); ++n)
    x[n] += static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * static_cast<double>(n) / sample_rate));
}

// Seeded random contest-like text: calls, reports, serials, words. No word is made only of the
// letters that share codes with digits: after a report the receive text step prints such a
// word as figures by design ("599 RTTY" reads "599 4556"), which is not a copying error.
inline std::string random_text(size_t min_chars, uint64_t seed) {
  std::mt19937_64 rng(seed);
  static const char* kWords[] = {"CQ", "TEST", "DE", "TU", "QRZ", "5NN", "599", "UR", "AGN",
                                 "NR", "QSL", "73", "RIG", "DX", "BK", "HELLO", "WX", "NAME"};
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string out;
  while (out.size() < min_chars) {
    switch (pick(4)) {
      case 0: {  // a call
        std::string c;
        for (size_t i = 0, n = 1 + pick(2); i < n; ++i) c += letters[pick(26)];
        c += static_cast<char>('0' + pick(10));
        for (size_t i = 0, n = 1 + pick(3); i < n; ++i) c += letters[pick(26)];
        out += c;
        break;
      }
      case 1:
        out += std::to_string(1 + pick(999));
        break;
      default:
        out += kWords[pick(sizeof kWords / sizeof kWords[0])];
        break;
    }
    out += ' ';
  }
  return out;
}

}  // namespace rttyq
