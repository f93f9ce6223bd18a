// Decoder quality: character error rate against SNR for the STANDARD and DX NOISE FILTER
// decoders and for minimodem, on the same seeded signals, next to the ideal non-coherent FSK
// bound. Prints a Markdown table.
//
//   rtty_cer [--from -14] [--to 4] [--step 2] [--chars 2000] [--seed 1] [--jobs 3]
//            [--stop 1.5] [--baud-error 0] [--offset 0] [--reverse] [--clicks 0] [--carrier dB]
//            [--rate 48000] [--no-minimodem] [--dump]
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dsp/dx/dx_demod.h"
#include "dsp/rtty/rtty_demod.h"
#include "rtty_quality/cer.h"
#include "rtty_quality/minimodem.h"
#include "rtty_quality/rtty_signal.h"
#include "rtty_quality/wav_io.h"

namespace {

// Each SNR point is an independent job. main parses the options, builds the list of points and
// lets a small pool of threads claim them one by one. For each point, measure makes one impaired
// signal, feeds the same samples to each decoder and returns error rates keyed by column name.
// Those names must match kColumns, because main looks the results up by them when it prints the
// table after all workers have joined. A rate of -1 marks a failed minimodem run.
struct Options {
  double from = -14, to = 4, step = 2;
  size_t chars = 2000;
  uint64_t seed = 1;
  unsigned jobs = 3;
  double stop_bits = 1.5;
  double baud_error = 0;
  double offset_hz = 0;    // the signal sits this far from where the decoders listen
  bool reverse = false;    // mark and space swapped on the air
  double clicks = 0;       // clicks per second, peak 10x the signal amplitude
  std::optional<double> carrier_db;  // steady carrier near the centre, dB against the signal
  uint32_t rate = 48000;
  bool minimodem = true;
  bool dump = false;  // print sent and copied texts to standard error
};

constexpr float kMark = 2125, kSpace = 2295;
constexpr float kBaud = 45.45f;
const char* kColumns[] = {"STANDARD", "STANDARD sq65", "DX NOISE FILTER", "DX NOISE FILTER sq65",
                          "minimodem"};

// Feeds the signal in blocks of 2048 samples, the last one possibly shorter, through one decoder
// whose state carries across blocks. The closing second of zeros pushes out characters still held
// in the decoder's filters, so the end of the text is not counted as lost.
std::string run_standard(const std::vector<float>& x, uint32_t rate, float squelch) {
  zuv::RttyParams p;
  p.squelch = squelch;
  auto d = zuv::rtty_demod_new(rate, p);
  std::string out;
  for (size_t i = 0; i < x.size(); i += 2048)
    out += zuv::rtty_demod_process(d, std::span(x).subspan(i, std::min<size_t>(2048, x.size() - i)));
  return out + zuv::rtty_demod_process(d, std::vector<float>(rate, 0.0f));
}

std::string run_dx(const std::vector<float>& x, uint32_t rate, float squelch) {
  auto d = zuv::dx_demod_new(rate, kMark, kSpace, kBaud, zuv::dx_params_with_squelch(squelch));
  std::string out;
  for (size_t i = 0; i < x.size(); i += 2048)
    out += zuv::dx_demod_process(d, std::span(x).subspan(i, std::min<size_t>(2048, x.size() - i)));
  return out + zuv::dx_demod_process(d, std::vector<float>(rate, 0.0f));
}

std::map<std::string, double> measure(const Options& o, double snr, const std::string& tmpdir) {
  // Depends only on the seed option and the SNR, so a point gives the same signal whatever the
  // thread count or order. Seed 1 at -14 dB gives 1000 + 86 = 1086. Adding 100 keeps the value
  // non-negative down to -100 dB before the unsigned cast.
  const uint64_t point_seed = o.seed * 1000 + static_cast<uint64_t>(snr + 100);
  const std::string text = rttyq::random_text(o.chars, point_seed);
  rttyq::SignalSpec s;
  s.sample_rate = o.rate;
  s.baud = kBaud;
  // Only the transmitted tones change here; the decoders are still told kMark and kSpace, so
  // offset and reversal appear to them as mistuning.
  s.mark_hz = (o.reverse ? kSpace : kMark) + o.offset_hz;
  s.space_hz = (o.reverse ? kMark : kSpace) + o.offset_hz;
  s.stop_bits = o.stop_bits;
  s.baud_error = o.baud_error;
  s.lead_idle_s = 2.5;
  s.silence_s = 0.5;
  s.tail_s = 1.0;
  s.seed = point_seed;
  auto x = rttyq::rtty_signal(s, text);
  // Noise and clicks use seeds of their own, so switching clicks on leaves the text and the noise
  // samples unchanged.
  rttyq::add_awgn(x, snr, s, point_seed + 1);
  if (o.clicks > 0) rttyq::add_clicks(x, o.clicks, 10 * s.amplitude, o.rate, point_seed + 2);
  // The carrier sits at (2125 + 2295) / 2 + 7 = 2217 Hz. The dB value is an amplitude ratio: 0 dB
  // equals the signal's peak of 0.1, and 20 dB is ten times that.
  if (o.carrier_db)
    rttyq::add_carrier(x, (kMark + kSpace) / 2 + 7, s.amplitude * std::pow(10.0, *o.carrier_db / 20), o.rate);

  std::map<std::string, double> r;
  auto score = [&](const char* column, const std::string& copied) {
    r[column] = rttyq::cer(text, copied);
    if (o.dump) {
      // Being static, the mutex is shared by all worker threads, which keeps the dumped blocks
      // from interleaving. The map r needs no lock because it is local to this call.
      static std::mutex m;
      std::lock_guard hold(m);
      std::fprintf(stderr, "== %+.0f dB %s\nsent:   %s\ncopied: %s\n", snr, column,
                   rttyq::normalise_space(text).c_str(), rttyq::normalise_space(copied).c_str());
    }
  };
  score("STANDARD", run_standard(x, o.rate, 0));
  score("STANDARD sq65", run_standard(x, o.rate, 65));
  score("DX NOISE FILTER", run_dx(x, o.rate, 0));
  score("DX NOISE FILTER sq65", run_dx(x, o.rate, 65));
  if (o.minimodem) {
    // Workers share the directory, so the name carries the SNR in tenths of a dB: -14 becomes
    // snr-140.wav.
    const std::string wav = tmpdir + "/snr" + std::to_string(static_cast<int>(snr * 10)) + ".wav";
    rttyq::write_wav_float(wav, x, o.rate);
    auto got = rttyq::minimodem_decode(wav, kMark, kSpace);
    if (got)
      score("minimodem", *got);
    else
      r["minimodem"] = -1;
    std::filesystem::remove(wav);
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Advances the loop's own index, so the value is consumed and not parsed as the next option.
    auto next = [&]() -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--from") o.from = std::atof(next());
    else if (a == "--to") o.to = std::atof(next());
    else if (a == "--step") o.step = std::atof(next());
    else if (a == "--chars") o.chars = std::strtoul(next(), nullptr, 10);
    else if (a == "--seed") o.seed = std::strtoull(next(), nullptr, 10);
    else if (a == "--jobs") o.jobs = static_cast<unsigned>(std::max(1, std::atoi(next())));
    else if (a == "--stop") o.stop_bits = std::atof(next());
    else if (a == "--baud-error") o.baud_error = std::atof(next());
    else if (a == "--offset") o.offset_hz = std::atof(next());
    else if (a == "--reverse") o.reverse = true;
    else if (a == "--clicks") o.clicks = std::atof(next());
    else if (a == "--carrier") o.carrier_db = std::atof(next());
    else if (a == "--rate") o.rate = static_cast<uint32_t>(std::atoi(next()));
    else if (a == "--no-minimodem") o.minimodem = false;
    else if (a == "--dump") o.dump = true;
    else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return 2;
    }
  }
  // A step of zero or less would keep the loop that builds the points from reaching its upper end.
  if (o.step <= 0 || o.rate < 1000) {
    std::fprintf(stderr, "bad step or rate\n");
    return 2;
  }
  if (o.minimodem && !rttyq::minimodem_available()) {
    std::fprintf(stderr, "minimodem not found; its column is left out\n");
    o.minimodem = false;
  }
  // mkdtemp replaces the X characters in place, so from here on tmpl holds the real directory
  // name.
  std::string tmpl = (std::filesystem::temp_directory_path() / "zuv-cer-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    return 1;
  }

  std::vector<double> points;
  // The small tolerance keeps the last point when repeated addition lands just above the upper
  // end.
  for (double snr = o.from; snr <= o.to + 1e-9; snr += o.step) points.push_back(snr);
  // Sized before the threads start, so the vector never reallocates and each worker writes only
  // its own element without a lock.
  std::vector<std::map<std::string, double>> results(points.size());
  std::atomic<size_t> next_point{0};
  std::vector<std::thread> pool;
  for (unsigned j = 0; j < std::min<size_t>(o.jobs, points.size()); ++j)
    pool.emplace_back([&] {
      // The atomic increment hands each index to exactly one worker; a worker stops when the index
      // it draws is past the end.
      for (size_t k; (k = next_point++) < points.size();) results[k] = measure(o, points[k], tmpl);
    });
  // Joining comes first because workers still use the directory and the results until they finish.
  for (auto& t : pool) t.join();
  std::filesystem::remove_all(tmpl);

  std::printf("| SNR (dB in 2500 Hz) |");
  for (const char* c : kColumns)
    if (o.minimodem || std::string(c) != "minimodem") std::printf(" %s |", c);
  std::printf(" ideal NCFSK |\n|---:|");
  for (const char* c : kColumns)
    if (o.minimodem || std::string(c) != "minimodem") std::printf("---:|");
  std::printf("---:|\n");
  for (size_t k = 0; k < points.size(); ++k) {
    std::printf("| %+.0f |", points[k]);
    for (const char* c : kColumns) {
      if (!o.minimodem && std::string(c) == "minimodem") continue;
      const double v = results[k][c];
      if (v < 0)
        std::printf(" failed |");
      else
        std::printf(" %.1f %% |", 100.0 * v);
    }
    std::printf(" %.2f %% |\n", 100.0 * rttyq::ideal_ncfsk_cer(points[k], kBaud));
  }
  return 0;
}
