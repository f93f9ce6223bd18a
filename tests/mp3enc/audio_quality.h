// Test signals and quality measures shared by the encoder's tests and its benchmark: a sine, an
// RTTY-like FSK signal in band-limited receiver noise, running an outside decoder on a file, and
// SNR after aligning the decoded audio by cross-correlation.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace zuv::mp3test {

inline std::vector<float> sine(double freq, double amplitude, std::size_t n, double rate = 48000.0) {
  std::vector<float> s(n);
  for (std::size_t i = 0; i < n; ++i)
    s[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * freq * static_cast<double>(i) / rate));
  return s;
}

// RBJ biquad, double precision, transposed direct form II.
struct Biquad {
  double b0, b1, b2, a1, a2, z1 = 0, z2 = 0;
  static Biquad make(bool highpass, double f, double q, double rate) {
    const double w = 2.0 * M_PI * f / rate, c = std::cos(w), al = std::sin(w) / (2.0 * q);
    const double a0 = 1.0 + al;
    Biquad b{};
    if (highpass) {
      b.b0 = (1.0 + c) / 2.0 / a0; b.b1 = -(1.0 + c) / a0; b.b2 = b.b0;
    } else {
      b.b0 = (1.0 - c) / 2.0 / a0; b.b1 = (1.0 - c) / a0; b.b2 = b.b0;
    }
    b.a1 = -2.0 * c / a0;
    b.a2 = (1.0 - al) / a0;
    return b;
  }
  double run(double x) {
    const double y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
  }
};

// Receiver noise: white Gaussian noise through 4th-order Butterworth 300 Hz high-pass and
// 3000 Hz low-pass, scaled to the given RMS.
inline std::vector<float> receiver_noise(std::size_t n, double rms, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> g(0.0, 1.0);
  Biquad f[4] = {Biquad::make(true, 300, 0.5412, 48000), Biquad::make(true, 300, 1.3066, 48000),
                 Biquad::make(false, 3000, 0.5412, 48000), Biquad::make(false, 3000, 1.3066, 48000)};
  std::vector<double> v(n);
  double sum = 0;
  for (auto& x : v) {
    double y = g(rng);
    for (auto& b : f) y = b.run(y);
    x = y;
    sum += y * y;
  }
  const double scale = rms / std::sqrt(sum / static_cast<double>(n));
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(v[i] * scale);
  return out;
}

// What an SDR's receive filter leaves: white Gaussian noise through a steep band-pass
// (1023-tap Blackman-windowed sinc, 300-3000 Hz, about 70 dB down outside), scaled to the RMS.
inline std::vector<float> sdr_passband_noise(std::size_t n, double rms, std::uint32_t seed) {
  constexpr int kTaps = 1023;
  std::vector<double> h(kTaps);
  const double lo = 300.0 / 48000.0, hi = 3000.0 / 48000.0;
  for (int i = 0; i < kTaps; ++i) {
    const double m = i - (kTaps - 1) / 2.0;
    const double ideal = m == 0 ? 2.0 * (hi - lo)
                                : (std::sin(2.0 * M_PI * hi * m) - std::sin(2.0 * M_PI * lo * m)) / (M_PI * m);
    const double w = 0.42 - 0.5 * std::cos(2.0 * M_PI * i / (kTaps - 1)) + 0.08 * std::cos(4.0 * M_PI * i / (kTaps - 1));
    h[i] = ideal * w;
  }
  std::mt19937 rng(seed);
  std::normal_distribution<double> g(0.0, 1.0);
  std::vector<double> white(n + kTaps);
  for (auto& x : white) x = g(rng);
  std::vector<double> v(n);
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    double y = 0;
    for (int k = 0; k < kTaps; ++k) y += h[k] * white[i + static_cast<std::size_t>(k)];
    v[i] = y;
    sum += y * y;
  }
  const double scale = rms / std::sqrt(sum / static_cast<double>(n));
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(v[i] * scale);
  return out;
}

// Adds continuous-phase FSK, mark 2125 Hz, space 2295 Hz, 45.45 baud, random bits, amplitude 0.4.
inline void add_rtty(std::vector<float>& s, std::uint32_t seed) {
  std::mt19937 rng(seed);
  const double rate = 48000, baud = 45.45;
  double phase = 0;
  bool mark = true;
  double next_bit = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (static_cast<double>(i) >= next_bit) {
      mark = (rng() & 1u) != 0;
      next_bit += rate / baud;
    }
    phase += 2.0 * M_PI * (mark ? 2125.0 : 2295.0) / rate;
    s[i] += static_cast<float>(0.4 * std::sin(phase));
  }
}

// The FSK signal in receiver noise of the given RMS (0.02: the signal 23 dB above the noise in
// 2700 Hz) through gentle 4th-order filter skirts.
inline std::vector<float> rtty_in_noise(std::size_t n, std::uint32_t seed = 7, double noise_rms = 0.02) {
  std::vector<float> s = receiver_noise(n, noise_rms, seed + 1);
  add_rtty(s, seed);
  return s;
}

// The FSK signal in the passband of an SDR receiver (steep filter edges), noise of the given RMS.
inline std::vector<float> rtty_in_sdr_passband(std::size_t n, std::uint32_t seed, double noise_rms) {
  std::vector<float> s = sdr_passband_noise(n, noise_rms, seed + 1);
  add_rtty(s, seed);
  return s;
}

inline bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream o(path, std::ios::binary);
  o.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(o);
}

inline std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream i(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(i), std::istreambuf_iterator<char>()};
}

// 16-bit mono WAV at 48000 Hz, for outside encoders.
inline bool write_wav16(const std::string& path, const std::vector<float>& s) {
  std::vector<std::uint8_t> b;
  auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i))); };
  auto u16 = [&](std::uint16_t v) { b.push_back(static_cast<std::uint8_t>(v)); b.push_back(static_cast<std::uint8_t>(v >> 8)); };
  const std::uint32_t data = static_cast<std::uint32_t>(s.size() * 2);
  b.insert(b.end(), {'R', 'I', 'F', 'F'}); u32(36 + data);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '}); u32(16);
  u16(1); u16(1); u32(48000); u32(96000); u16(2); u16(16);
  b.insert(b.end(), {'d', 'a', 't', 'a'}); u32(data);
  for (float x : s) {
    const double v = std::lround(std::fmax(-1.0, std::fmin(1.0, x)) * 32767.0);
    u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(v)));
  }
  return write_file(path, b);
}

struct ToolRun {
  int status = -1;
  std::string output;  // standard output and error together
};

// Runs a shell command line (paths are our own temporary files) and collects what it printed.
inline ToolRun run_tool(const std::string& command, const std::string& log_path) {
  ToolRun r;
  const std::string line = command + " >" + log_path + " 2>&1";
  const int rc = std::system(line.c_str());
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  auto bytes = read_file(log_path);
  r.output.assign(bytes.begin(), bytes.end());
  return r;
}

// Decodes an MP3 file with ffmpeg to 32-bit float mono samples; empty on failure.
inline std::vector<float> ffmpeg_decode(const std::string& mp3, const std::string& dir) {
  const std::string raw = dir + "/decoded.f32";
  ToolRun r = run_tool("ffmpeg -nostdin -y -v error -err_detect explode -i '" + mp3 +
                           "' -f f32le -ac 1 -ar 48000 '" + raw + "'",
                       dir + "/ffmpeg.log");
  if (r.status != 0) return {};
  auto bytes = read_file(raw);
  std::vector<float> s(bytes.size() / 4);
  for (std::size_t i = 0; i < s.size(); ++i) std::memcpy(&s[i], bytes.data() + 4 * i, 4);
  return s;
}

struct Quality {
  long lag = 0;         // decoded[i + lag] matches reference[i]
  double snr_db = 0;
  double level = 0;     // RMS of decoded over RMS of reference
};

// Aligns by the largest cross-correlation over lags 0..max_lag, then measures over the middle
// of the signal (edges skipped).
inline Quality measure(const std::vector<float>& ref, const std::vector<float>& dec, long max_lag = 2400) {
  Quality q;
  const long n = static_cast<long>(ref.size());
  const long skip = 4800;
  const long len = n - 2 * skip;
  if (len <= 0) return q;
  double best = -1e300;
  for (long lag = 0; lag <= max_lag; ++lag) {
    if (skip + lag + len > static_cast<long>(dec.size())) break;
    double c = 0;
    for (long i = skip; i < skip + len; i += 4) c += static_cast<double>(ref[i]) * dec[i + lag];
    if (c > best) {
      best = c;
      q.lag = lag;
    }
  }
  if (skip + q.lag + len > static_cast<long>(dec.size())) return q;
  double es = 0, ee = 0, ed = 0;
  for (long i = skip; i < skip + len; ++i) {
    const double r = ref[i], d = dec[i + q.lag];
    es += r * r;
    ee += (d - r) * (d - r);
    ed += d * d;
  }
  q.snr_db = 10.0 * std::log10(es / std::max(ee, 1e-300));
  q.level = std::sqrt(ed / es);
  return q;
}

}  // namespace zuv::mp3test
