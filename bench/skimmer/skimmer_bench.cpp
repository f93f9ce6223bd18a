// Real-time factors of the two multi-signal decoders, in CPU time of the one thread that runs them:
//  - skimmer_process at 48, 96 and 192 kHz with 0, 40 and 160 live channels (stations calling CQ
//    spread over the visible band), fed in TCI frames of 2048 I/Q pairs; p99 of the time per frame;
//  - multi_decoder_process_audio with 32 slots on 48 kHz audio, in blocks of 1024 samples.
// "rtf" is seconds of stream per second of CPU (3 means three times faster than real time).
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <numeric>
#include <random>

#include "dsp/multi_decoder/multi_decoder.h"
#include "dsp/skimmer/skimmer.h"
#include "dsp/spectrum/spectrum_analyser.h"
#include "multi_decoder/passband.h"
#include "rtty_quality/rtty_signal.h"

namespace {

using namespace zuv;

// Builds synthetic band or audio once, runs a decoder on it until its channels or slots have been
// searched for, then times each call by the thread's CPU clock. Both benchmarks keep one time per
// iteration in a vector: the sum gives the real-time factor, the sorted order the p99. Input is
// replayed in a loop, and the skimmer's clock is worked out from the amount of stream fed, so
// results do not hang on wall time. The cases must be registered before the library is told to run
// them.
double thread_cpu() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// Distinct for k below 260, since the digit holds k % 10 and the first letter k / 10; the largest
// case needs 160. For example, k = 37 gives the digit 7 and the letters D, L and F.
std::string call_of(int k) {
  std::string c = "W";
  c += static_cast<char>('0' + k % 10);
  c += static_cast<char>('A' + k / 10 % 26);
  c += static_cast<char>('A' + k % 26);
  c += static_cast<char>('A' + k / 7 % 26);
  return c;
}

std::string cq_loop(const std::string& call) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += "CQ CQ TEST DE " + call + " " + call + " " + call + " K\n";
  return s;
}

struct Band {
  std::vector<float> iq;
  uint64_t centre = 14100000;
};

constexpr double kBandSeconds = 12.0;

// `stations` CQ callers spread evenly over the visible band, marks above their spaces.
const Band& band(uint32_t rate, int stations) {
  // Map nodes do not move when others are added, so the references handed out stay valid. Each
  // rate and station count is built on first use only.
  static std::map<std::pair<uint32_t, int>, Band> cache;
  auto [it, fresh] = cache.try_emplace({rate, stations});
  if (!fresh) return it->second;
  Band& b = it->second;
  const auto n = static_cast<std::size_t>(kBandSeconds * rate);
  std::vector<std::complex<double>> acc(n);
  // Keeps the tones 300 Hz inside the window that BM_SkimmerProcess opens: at 48 kHz that is 19860
  // Hz against 20160 Hz either side of the centre. With 160 stations the spaces are then about 247
  // Hz apart, still more than the 170 Hz shift.
  const double reach = 0.42 * rate - 300.0;
  for (int k = 0; k < stations; ++k) {
    const double space = -reach + (2 * reach - 170.0) * (k + 0.5) / stations;
    rttyq::SignalSpec spec;
    spec.sample_rate = rate;
    // Each station idles 10 ms longer than the one before, so their characters do not run in step.
    spec.lead_idle_s = 0.2 + 0.01 * k;
    const auto elements = rttyq::rtty_elements(spec, rttyq::ita2_codes(cq_loop(call_of(k))));
    // Turn per sample for space (index 0) and mark (index 1). Multiplying the running phasor by
    // one or the other keeps the phase continuous where the tone changes.
    const std::complex<double> rot[2] = {std::polar(1.0, 2 * M_PI * space / rate),
                                         std::polar(1.0, 2 * M_PI * (space + 170.0) / rate)};
    // Five levels in turn, from -40 dB (amplitude 0.01) down to -56 dB (about 0.0016).
    const double amp = std::pow(10.0, (-40.0 - (k % 5) * 4.0) / 20.0);
    std::complex<double> ph = amp;
    double t_end = 0;
    std::size_t i = 0;
    const double bit = rate / spec.baud;
    for (const rttyq::Element& e : elements) {
      // The end is summed as a fraction of a sample, so rounding does not build up over the text.
      // Text that outlasts the band is cut off by i < n.
      t_end += e.bits * bit;
      for (; i < n && static_cast<double>(i) < t_end; ++i) {
        acc[i] += ph;
        ph *= rot[e.mark ? 1 : 0];
      }
    }
  }
  // The fixed seed gives the same noise on every run. With no stations the band is this noise
  // alone.
  std::mt19937_64 rng(5);
  std::normal_distribution<double> g(0.0, 1e-4);
  b.iq.resize(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    b.iq[2 * i] = static_cast<float>(acc[i].real() + g(rng));
    b.iq[2 * i + 1] = static_cast<float>(acc[i].imag() + g(rng));
  }
  return b;
}

void BM_SkimmerProcess(benchmark::State& state) {
  const auto rate = static_cast<uint32_t>(state.range(0));
  const auto stations = static_cast<int>(state.range(1));
  const Band& b = band(rate, stations);
  const uint64_t reach = 42 * rate / 100;
  Result<Skimmer> made = skimmer_new(rate, b.centre, b.centre - reach, b.centre + reach, scp_store_new());
  Skimmer& s = *made;
  constexpr std::size_t kPairs = 2048;
  // Whole frames only: at 48 kHz, 576000 pairs make 281 frames and the last 512 pairs are never
  // fed.
  const std::size_t frames = b.iq.size() / (2 * kPairs);
  std::size_t next = 0, spots = 0;
  const Instant t0 = std::chrono::steady_clock::now();
  const SkimmerSink sink = [&](const SkimmerEvent& e) { spots += e.kind == SkimmerEvent::Kind::Spot; };
  auto feed = [&] {
    const std::span<const float> frame(b.iq.data() + 2 * kPairs * next, 2 * kPairs);
    next = (next + 1) % frames;
    // Stream time at the start of the frame, not wall time: the skimmer sees real-time pacing
    // however fast the loop feeds it.
    const auto now = t0 + std::chrono::microseconds(static_cast<int64_t>(1e6 * static_cast<double>(s.total) / rate));
    skimmer_process(s, frame, now, sink);
  };
  // Two searches (at 1.37 s and 4.35 s of stream) so that the channels are there.
  while (s.total < 5 * static_cast<uint64_t>(rate)) feed();
  std::vector<double> took;
  took.reserve(static_cast<std::size_t>(state.max_iterations));
  for (auto _ : state) {
    const double c0 = thread_cpu();
    feed();
    took.push_back(thread_cpu() - c0);
  }
  const double total = std::accumulate(took.begin(), took.end(), 0.0);
  std::sort(took.begin(), took.end());
  state.counters["channels"] = static_cast<double>(s.channels.size());
  state.counters["rtf"] = static_cast<double>(took.size() * kPairs) / rate / total;
  // With the 140 iterations at 48 kHz the index is 138, the second longest time.
  state.counters["p99_us"] = 1e6 * took[took.size() * 99 / 100];
  state.counters["frame_us"] = 1e6 * kPairs / rate;  // the time one frame of stream lasts
  state.counters["spots"] = static_cast<double>(spots);
}

void BM_MultiDecoder32(benchmark::State& state) {
  // 32 stations 400 Hz apart from 500 Hz up.
  std::vector<test::Station> stations;
  for (int k = 0; k < 32; ++k)
    stations.push_back({cq_loop(call_of(k)), 500.0f + 400.0f * static_cast<float>(k), -1.0f * static_cast<float>(k % 10),
                        false, 0.05f * static_cast<float>(k)});
  static const std::vector<float> audio = test::passband(stations, false, 16.0f, 0.002f);
  MultiDecoder d = multi_decoder_new(48000, {}, scp_store_new());
  SpectrumAnalyser spectrum = std::move(spectrum_new(4096, 1024, 48000)).value();
  std::size_t at = 0;
  auto block = [&] {
    const std::span<const float> b(audio.data() + at, 1024);
    // Wraps at a whole number of blocks, so the span never runs past the buffer. That looped part
    // must be longer than the 240000 samples of the warm-up below, or its condition would never
    // turn false.
    at = (at + 1024) % (audio.size() - audio.size() % 1024);
    return b;
  };
  while (at < 5 * 48000) {  // two slot passes
    const auto b = block();
    multi_decoder_process_audio(d, b);
    // Slots are updated from the spectrum only during warm-up. The timed loop leaves both out, so
    // its figure is for the audio decoding alone.
    for (const SpectrumFrame& f : spectrum_push(spectrum, b)) multi_decoder_update_slots(d, f.mags_db, f.fft_size);
  }
  std::vector<double> took;
  for (auto _ : state) {
    const auto b = block();
    const double c0 = thread_cpu();
    multi_decoder_process_audio(d, b);
    // The difference is taken before the vector grows, so a reallocation is not counted.
    took.push_back(thread_cpu() - c0);
  }
  const double total = std::accumulate(took.begin(), took.end(), 0.0);
  std::sort(took.begin(), took.end());
  state.counters["slots"] = static_cast<double>(d.slots.size());
  state.counters["rtf"] = static_cast<double>(took.size() * 1024) / 48000.0 / total;
  state.counters["p99_us"] = 1e6 * took[took.size() * 99 / 100];
  // Share of one core at real time: an rtf of 25 gives 4 %.
  state.counters["core_pct"] = 100.0 / state.counters["rtf"];
}

// Iterations are fixed so that the timed part stays within the band: at 48 kHz 118 warm-up frames
// and 140 timed ones make 258 of 281, and the replay's jump back to the start is not reached.
void register_all() {
  for (int rate : {48000, 96000, 192000})
    for (int stations : {0, 40, 160})
      benchmark::RegisterBenchmark("skimmer_process", BM_SkimmerProcess)
          ->Args({rate, stations})
          ->Iterations(6 * rate / 2048)  // six seconds of stream, a signal search among them
          ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("multi_decoder_process_audio/32_slots", BM_MultiDecoder32)
      ->Iterations(6 * 48000 / 1024)
      ->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
