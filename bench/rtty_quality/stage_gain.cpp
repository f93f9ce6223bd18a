// What the noise blanker and the automatic notch buy the decoders: character error rate of the
// STANDARD and DX NOISE FILTER decoders (squelch 0) with each stage off and on, on seeded
// signals with impulse noise (clicks) or a steady carrier between the tones. Prints Markdown.
//
//   stage_gain [--chars 400] [--seeds 3] [--snr 15]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dsp/dx/dx_demod.h"
#include "dsp/nb/noise_blanker.h"
#include "dsp/notch/auto_notch.h"
#include "dsp/rtty/rtty_demod.h"
#include "rtty_quality/cer.h"
#include "rtty_quality/rtty_signal.h"

namespace {

// Each table row compares the same impaired signal with and without one receive stage. main
// describes the impairments, and measure takes one as a callable together with the stage to test,
// builds the signal for each seed, and runs both decoders on the raw and the processed samples.
// The four error rates are averaged into a Row, and print turns the rows into a table. Sample rate
// and tones are fixed, so signal, stages and decoders agree on them.
constexpr uint32_t kRate = 48000;
constexpr float kMark = 2125, kSpace = 2295, kBaud = 45.45f;

std::string run_standard(const std::vector<float>& x) {
  zuv::RttyParams p;
  p.squelch = 0;
  auto d = zuv::rtty_demod_new(kRate, p);
  std::string out;
  // The decoder keeps its state between the blocks of 1024 samples; the second of zeros after the
  // loop flushes the last characters out of it.
  for (size_t i = 0; i < x.size(); i += 1024)
    out += zuv::rtty_demod_process(d, std::span(x).subspan(i, std::min<size_t>(1024, x.size() - i)));
  return out + zuv::rtty_demod_process(d, std::vector<float>(kRate, 0.0f));
}

std::string run_dx(const std::vector<float>& x) {
  auto d = zuv::dx_demod_new(kRate, kMark, kSpace, kBaud, zuv::dx_params_with_squelch(0));
  std::string out;
  for (size_t i = 0; i < x.size(); i += 1024)
    out += zuv::dx_demod_process(d, std::span(x).subspan(i, std::min<size_t>(1024, x.size() - i)));
  return out + zuv::dx_demod_process(d, std::vector<float>(kRate, 0.0f));
}

// Takes the samples by value because the blanker works in place: the caller's signal stays
// untouched and can still serve as the "off" case.
std::vector<float> blanked(std::vector<float> x) {
  auto nb = zuv::noise_blanker_new(kRate, 8.0f, 1.0f, 2.0f, 6.0f);
  for (size_t i = 0; i < x.size(); i += 1024)
    zuv::noise_blanker_process(nb, std::span(x).subspan(i, std::min<size_t>(1024, x.size() - i)));
  return x;
}

std::vector<float> notched(std::vector<float> x) {
  auto an = zuv::auto_notch_new(kRate);
  for (size_t i = 0; i < x.size(); i += 1024)
    zuv::auto_notch_process(an, std::span(x).subspan(i, std::min<size_t>(1024, x.size() - i)));
  return x;
}

// Static crashes: bursts of decaying noise, `len_ms` long, `per_second` on average.
void add_crashes(std::vector<float>& x, double per_second, double peak, double len_ms, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::normal_distribution<double> g(0.0, 1.0);
  // Chance that a burst starts at any one sample: 20 per second gives 20 / 48000, or one in 2400.
  const double p = per_second / kRate;
  // A 2 ms burst is 2 * 48000 / 1000 = 96 samples.
  const auto len = static_cast<size_t>(len_ms * kRate / 1000.0);
  for (size_t n = 0; n < x.size(); ++n) {
    if (u(rng) >= p) continue;
    // The envelope falls from peak to about 5 % of it (e^-3) over the burst. Peak scales Gaussian
    // noise, so single samples can exceed it. Bursts may overlap and then add up, and the one at
    // the end of the signal is cut short.
    for (size_t k = 0; k < len && n + k < x.size(); ++k)
      x[n + k] += static_cast<float>(peak * std::exp(-3.0 * static_cast<double>(k) / static_cast<double>(len)) * g(rng));
  }
}

struct Row {
  std::string channel;
  double std_off = 0, std_on = 0, dx_off = 0, dx_on = 0;
};

struct Options {
  size_t chars = 400;
  int seeds = 3;
  double snr = 15;
};

// One channel, averaged over the seeds; `impair` adds the impairment, `stage` is the stage.
template <class Impair, class Stage>
Row measure(const Options& o, const std::string& name, Impair impair, Stage stage) {
  Row r{name};
  for (int k = 0; k < o.seeds; ++k) {
    // Every channel uses the same seeds, so rows share texts and background noise and differ only
    // in the impairment.
    const uint64_t seed = 500 + static_cast<uint64_t>(k);
    const std::string text = rttyq::random_text(o.chars, seed);
    rttyq::SignalSpec s;
    s.amplitude = 0.1;
    s.seed = seed;
    s.lead_idle_s = 0.3;
    s.diddle_chars = 40;  // about 6.6 s of LTRS: time for the notch to find a carrier
    auto x = rttyq::rtty_signal(s, text);
    rttyq::add_awgn(x, o.snr, s, seed + 1);
    impair(x, s, seed);
    // The stage sees the signal after noise and impairment, as it would in a receiver; x itself is
    // kept for the "off" runs.
    const auto y = stage(x);
    std::string a, b, c, d;
    // The four runs only read x and y, and each writes its own string, so they need no lock. The
    // fourth runs on this thread, and all three joins must come before the strings are scored.
    std::thread t1([&] { a = run_standard(x); });
    std::thread t2([&] { b = run_standard(y); });
    std::thread t3([&] { c = run_dx(x); });
    d = run_dx(y);
    t1.join();
    t2.join();
    t3.join();
    // Dividing each term by the seed count makes the sum a mean: with 3 seeds, each contributes a
    // third.
    r.std_off += rttyq::cer(text, a) / o.seeds;
    r.std_on += rttyq::cer(text, b) / o.seeds;
    r.dx_off += rttyq::cer(text, c) / o.seeds;
    r.dx_on += rttyq::cer(text, d) / o.seeds;
  }
  return r;
}

void print(const char* title, const char* stage, const std::vector<Row>& rows) {
  std::printf("\n### %s\n\n| channel | STANDARD, %s off | STANDARD, %s on | DX NOISE FILTER, %s off | DX NOISE FILTER, %s on |\n",
              title, stage, stage, stage, stage);
  std::printf("|---|---:|---:|---:|---:|\n");
  for (const auto& r : rows)
    std::printf("| %s | %.2f %% | %.2f %% | %.2f %% | %.2f %% |\n", r.channel.c_str(), 100 * r.std_off, 100 * r.std_on,
                100 * r.dx_off, 100 * r.dx_on);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  // Arguments are taken in pairs of name and value; an unknown name is skipped along with its
  // value.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--chars") o.chars = static_cast<size_t>(std::atol(argv[i + 1]));
    else if (a == "--seeds") o.seeds = std::atoi(argv[i + 1]);
    else if (a == "--snr") o.snr = std::atof(argv[i + 1]);
  }
  std::printf("Character error rate, %zu characters x %d seeds, SNR %.0f dB in 2500 Hz, squelch 0.\n", o.chars, o.seeds,
              o.snr);

  std::vector<Row> clicks;
  // Peak is a multiple of the signal amplitude. A length of 0 selects single-sample clicks instead
  // of crashes, and a rate of 0 is the baseline row, which shows what the blanker costs on a
  // signal without impulses.
  struct Impulses {
    double per_s, peak, len_ms;
  } impulses[] = {{0, 0, 0}, {10, 30, 0}, {50, 30, 0}, {5, 10, 2}, {20, 10, 2}, {20, 30, 2}, {50, 30, 4}};
  for (const auto& im : impulses) {
    char name[96];
    // The rate is tested first because the baseline also has length 0 and would otherwise be
    // labelled as clicks.
    if (im.per_s == 0) std::snprintf(name, sizeof name, "no impulses");
    else if (im.len_ms == 0) std::snprintf(name, sizeof name, "%.0f clicks/s, peak %.0fx signal", im.per_s, im.peak);
    else std::snprintf(name, sizeof name, "%.0f crashes/s of %.0f ms, peak %.0fx signal", im.per_s, im.len_ms, im.peak);
    clicks.push_back(measure(
        o, name,
        [&](std::vector<float>& x, const rttyq::SignalSpec& s, uint64_t seed) {
          if (im.per_s == 0) return;
          if (im.len_ms == 0) rttyq::add_clicks(x, im.per_s, im.peak * s.amplitude, kRate, seed + 2);
          else add_crashes(x, im.per_s, im.peak * s.amplitude, im.len_ms, seed + 2);
        },
        blanked));
  }
  print("Impulse noise: noise blanker", "blanker", clicks);

  std::vector<Row> carriers;
  // -100 is a marker for the row without a carrier, not a level that is added; both tests below
  // use -50 as the dividing line.
  for (double db : {-100.0, 0.0, 10.0, 20.0}) {
    char name[64];
    if (db < -50) std::snprintf(name, sizeof name, "no carrier");
    else std::snprintf(name, sizeof name, "carrier at 2217 Hz, %+.0f dB", db);
    carriers.push_back(measure(
        o, name,
        [&](std::vector<float>& x, const rttyq::SignalSpec& s, uint64_t) {
          // Works out to 2210 + 7 = 2217 Hz, the figure in the label, which must be changed along
          // with it. At 20 dB the amplitude is 0.1 * 10 = 1.0.
          if (db > -50) rttyq::add_carrier(x, (kMark + kSpace) / 2 + 7, s.amplitude * std::pow(10.0, db / 20), kRate);
        },
        notched));
  }
  print("Steady carrier between the tones: automatic notch", "notch", carriers);
  return 0;
}
