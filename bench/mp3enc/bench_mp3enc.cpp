// Encoding speed of the program's MP3 encoder as a real-time factor (audio seconds per second
// of CPU), on the RTTY-like signal the recorder mostly sees, a sine, full-band noise and silence.
// The same executable also serves run.sh: it writes the test signal and measures decoded SNR.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <span>
#include <string>

#include "audio_quality.h"
#include "mp3enc/mp3_encoder.h"
#include "tools/mp3enc/wav_reader.h"

namespace {

using namespace zuv;

constexpr std::size_t kSeconds = 10;
constexpr std::size_t kSamples = 48000 * kSeconds;

void encode_all(benchmark::State& state, const std::vector<float>& s) {
  for (auto _ : state) {
    auto enc = mp3_encoder_new(Mp3File(std::fopen("/dev/null", "wb")));
    // Blocks of 2048 samples, as a radio's receive-audio frames arrive.
    std::span<const float> all(s);
    for (std::size_t i = 0; i < all.size(); i += 2048)
      mp3_encode_pcm(*enc, all.subspan(i, std::min<std::size_t>(2048, all.size() - i)));
    mp3_finish(*enc);
    benchmark::DoNotOptimize(enc->frames);
  }
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(kSeconds) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

void BM_Mp3EncodeRtty(benchmark::State& state) {
  static const auto s = mp3test::rtty_in_noise(kSamples);
  encode_all(state, s);
}
BENCHMARK(BM_Mp3EncodeRtty)->Unit(benchmark::kMillisecond);

void BM_Mp3EncodeSine(benchmark::State& state) {
  static const auto s = mp3test::sine(1000, 0.5, kSamples);
  encode_all(state, s);
}
BENCHMARK(BM_Mp3EncodeSine)->Unit(benchmark::kMillisecond);

void BM_Mp3EncodeFullBandNoise(benchmark::State& state) {
  static const auto s = [] {
    std::mt19937 rng(2);
    std::normal_distribution<float> g(0.0f, 0.1f);
    std::vector<float> v(kSamples);
    for (auto& x : v) x = g(rng);
    return v;
  }();
  encode_all(state, s);
}
BENCHMARK(BM_Mp3EncodeFullBandNoise)->Unit(benchmark::kMillisecond);

void BM_Mp3EncodeSilence(benchmark::State& state) {
  static const std::vector<float> s(kSamples, 0.0f);
  encode_all(state, s);
}
BENCHMARK(BM_Mp3EncodeSilence)->Unit(benchmark::kMillisecond);

// run.sh helpers: "signal OUT.wav SECONDS" and "snr REF.wav DECODED.f32".
int helper(int argc, char** argv) {
  const std::string cmd = argv[1];
  if (cmd == "signal" && argc == 4) {
    const auto s = mp3test::rtty_in_noise(static_cast<std::size_t>(48000 * std::stod(argv[3])));
    return mp3test::write_wav16(argv[2], s) ? 0 : 1;
  }
  if (cmd == "snr" && argc == 4) {
    auto ref = read_wav_mono48k(argv[2]);
    if (!ref) {
      std::fprintf(stderr, "%s\n", ref.error().c_str());
      return 1;
    }
    const auto bytes = mp3test::read_file(argv[3]);
    std::vector<float> dec(bytes.size() / 4);
    if (!dec.empty()) std::memcpy(dec.data(), bytes.data(), dec.size() * 4);
    const auto q = mp3test::measure(ref->samples, dec, 4000);
    std::printf("%.2f %.5f %ld\n", q.snr_db, q.level, q.lag);
    return 0;
  }
  std::fprintf(stderr, "usage: %s signal OUT.wav SECONDS | snr REF.wav DECODED.f32\n", argv[0]);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strncmp(argv[1], "--", 2) != 0) return helper(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
