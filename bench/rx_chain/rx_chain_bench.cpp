// The whole receive chain on 48 kHz audio in radio-sized frames: noise blanker, notch, both
// spectra, both decoders and the scope, with every event written as JSON. Reports the share of
// one core that a second of audio costs and the longest time one frame took (a slow frame delays
// the answers to the radio's transmit-audio requests on the same connection task).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include <spdlog/spdlog.h>

#include "dsp/rx_chain/rx_chain.h"
#include "rtty_quality/rtty_signal.h"

namespace {

std::vector<float> test_audio(double seconds) {
  rttyq::SignalSpec s;
  s.amplitude = 0.2;
  s.lead_idle_s = 0.2;
  s.diddle_chars = 10;
  std::vector<float> x;
  while (static_cast<double>(x.size()) < seconds * 48000) {
    auto part = rttyq::rtty_signal(s, rttyq::random_text(60, x.size() + 1));
    x.insert(x.end(), part.begin(), part.end());
  }
  x.resize(static_cast<std::size_t>(seconds * 48000));
  rttyq::add_awgn(x, 10, s, 3);
  rttyq::add_carrier(x, 1000, 0.1, 48000);
  rttyq::add_clicks(x, 5, 1.0, 48000, 4);
  return x;
}

void BM_RxChain(benchmark::State& state) {
  const auto frame = static_cast<std::size_t>(state.range(0));
  const uint64_t hd = static_cast<uint64_t>(state.range(1));
  const auto audio = test_audio(10.0);
  auto rtty = zuv::rtty_shared_new();
  std::size_t bytes = 0, events = 0;
  zuv::RxChainServices services;
  services.rtty = rtty;
  services.emit = [&](std::string_view, std::string_view json) {
    bytes += json.size();
    ++events;
  };
  services.muted = [] { return false; };
  zuv::RxChainSwitches sw{true, true, true, hd};
  zuv::RxChainState chain;
  double longest_us = 0, total_us = 0, first_us = -1;
  uint64_t samples = 0;
  for (auto _ : state) {
    for (std::size_t pos = 0; pos + frame <= audio.size(); pos += frame) {
      const auto t0 = std::chrono::steady_clock::now();
      zuv::rx_chain_process(chain, services, std::span(audio).subspan(pos, frame), 48000, sw);
      const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
      // The first frame builds every stage (FFT plans included); the rest is the steady state.
      if (first_us < 0) first_us = us;
      else longest_us = std::max(longest_us, us);
      total_us += us;
      samples += frame;
    }
  }
  const double audio_seconds = static_cast<double>(samples) / 48000.0;
  state.counters["audio_s"] = benchmark::Counter(audio_seconds);
  // CPU seconds per audio second, as a percentage of one core.
  state.counters["core_pct"] = 100.0 * (total_us / 1e6) / audio_seconds;
  state.counters["longest_frame_us"] = longest_us;
  state.counters["first_frame_us"] = first_us;
  state.counters["event_MB_per_audio_s"] = static_cast<double>(bytes) / 1e6 / audio_seconds;
  state.counters["events_per_audio_s"] = static_cast<double>(events) / audio_seconds;
}

}  // namespace

BENCHMARK(BM_RxChain)->Args({1024, 8192})->Args({1024, 16384})->Args({2048, 8192})->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()->UseRealTime();

int main(int argc, char** argv) {
  spdlog::set_level(spdlog::level::warn);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
