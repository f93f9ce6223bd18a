// Speed of the RTTY stages: nanoseconds per sample and real-time factor (seconds of audio
// processed per second) for both demodulators at 48000 Hz (the receive chain, multi-decoder
// slots) and 6000 Hz (skimmer channels), and for the transmit modulator.
#include <benchmark/benchmark.h>

#include "dsp/dx/dx_demod.h"
#include "dsp/rtty/rtty_demod.h"
#include "dsp/tx/tx_modulator.h"
#include "rtty_quality/rtty_signal.h"

namespace {

std::vector<float> test_audio(uint32_t rate) {
  rttyq::SignalSpec s;
  s.sample_rate = rate;
  auto x = rttyq::rtty_signal(s, rttyq::random_text(60, 5));
  rttyq::add_awgn(x, 0.0, s, 9);
  return x;
}

void set_counters(benchmark::State& state, uint64_t samples, uint32_t rate) {
  const double n = static_cast<double>(samples);
  state.counters["ns_per_sample"] =
      benchmark::Counter(n * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["realtime_x"] = benchmark::Counter(n / rate, benchmark::Counter::kIsRate);
}

// Blocks as the radio delivers them: about 21 ms of audio.
template <class Demod, class Process>
void run_blocks(benchmark::State& state, uint32_t rate, Demod& d, Process process) {
  const auto x = test_audio(rate);
  const size_t block = rate / 48;
  size_t at = 0;
  uint64_t samples = 0;
  for (auto _ : state) {
    if (at + block > x.size()) at = 0;
    auto text = process(d, std::span(x).subspan(at, block));
    benchmark::DoNotOptimize(text);
    at += block;
    samples += block;
  }
  set_counters(state, samples, rate);
}

void BM_StandardDemod(benchmark::State& state) {
  const auto rate = static_cast<uint32_t>(state.range(0));
  auto d = zuv::rtty_demod_new(rate, zuv::RttyParams{});
  run_blocks(state, rate, d, zuv::rtty_demod_process);
}
BENCHMARK(BM_StandardDemod)->Arg(48000)->Arg(6000);

void BM_DxDemod(benchmark::State& state) {
  const auto rate = static_cast<uint32_t>(state.range(0));
  auto d = zuv::dx_demod_new(rate, 2125, 2295, 45.45f, zuv::dx_params_with_squelch(0));
  run_blocks(state, rate, d, zuv::dx_demod_process);
}
BENCHMARK(BM_DxDemod)->Arg(48000)->Arg(6000);

void BM_TxModulator(benchmark::State& state) {
  auto m = zuv::tx_mod_new(45.45f, 2125, 2295, 0, 0);
  zuv::tx_mod_append_text(m, "CQ TEST DE IK0ABC IK0ABC 599 001 TU");
  std::vector<float> out;
  uint64_t samples = 0;
  for (auto _ : state) {
    out.clear();
    zuv::tx_mod_fill(m, 1024, out);  // one transmit-audio request
    benchmark::DoNotOptimize(out.data());
    samples += 1024;
  }
  set_counters(state, samples, 48000);
}
BENCHMARK(BM_TxModulator);

}  // namespace
BENCHMARK_MAIN();
