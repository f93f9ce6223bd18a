// Radio link throughput: stream-frame decoding and downmix, and what the connection task costs
// per second of 48 kHz receive audio plus 192 kHz I/Q coming from the radio simulator.
#include <benchmark/benchmark.h>
#include <time.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <cstring>
#include <thread>

#include "../../tests/tci/sim_process.h"
#include "tci/commands.h"
#include "tci/frames.h"

namespace {

std::vector<uint8_t> frame(uint32_t type, uint32_t channels, std::size_t values) {
  std::vector<uint8_t> f(64 + 4 * values);
  const uint32_t words[9] = {0, 48000, 3, 0, 0, static_cast<uint32_t>(values), type, channels, 1};
  std::memcpy(f.data(), words, sizeof words);
  for (std::size_t i = 0; i < values; ++i) {
    const float v = static_cast<float>(i % 97) / 97.0f;
    std::memcpy(f.data() + 64 + 4 * i, &v, 4);
  }
  return f;
}

void BM_DecodeHeader(benchmark::State& state) {
  const auto f = frame(1, 2, 2048);
  for (auto _ : state) benchmark::DoNotOptimize(zuv::tci_decode_header(f));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeHeader);

void BM_Downmix(benchmark::State& state) {
  const uint32_t channels = static_cast<uint32_t>(state.range(0));
  const auto f = frame(1, channels, 2048 * channels);
  const std::span<const uint8_t> payload(f.data() + 64, f.size() - 64);
  for (auto _ : state) benchmark::DoNotOptimize(zuv::tci_downmix(payload, channels));
  state.SetItemsProcessed(state.iterations() * 2048);  // output samples
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(payload.size()));
}
BENCHMARK(BM_Downmix)->Arg(1)->Arg(2);

void BM_IqSamples(benchmark::State& state) {
  const auto f = frame(0, 2, 4096);
  const std::span<const uint8_t> payload(f.data() + 64, f.size() - 64);
  for (auto _ : state) benchmark::DoNotOptimize(zuv::tci_iq_samples(payload, state.range(0) != 0));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(payload.size()));
}
BENCHMARK(BM_IqSamples)->Arg(0)->Arg(1);

double process_cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// The whole program side of a live connection: WebSocket reads, frame dispatch, downmix, I/Q
// conversion and statistics, on two runtime threads, for a few seconds of real-time streams.
// The receive chain is not part of this figure; the I/Q goes to an empty skimmer hand-off.
void BM_ConnectionTaskCpu(benchmark::State& state) {
  zuv::test::SimProcess sim({"--quiet"});
  boost::asio::io_context io;
  auto work = boost::asio::make_work_guard(io);
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) threads.emplace_back([&] { io.run(); });
  auto client = std::make_shared<zuv::TciClient>(nullptr, nullptr, nullptr);
  std::atomic<uint64_t> iq_values{0};
  client->hooks.iq_segment_rate = [] { return std::optional<uint32_t>(192000); };
  client->hooks.skimmer_push_iq = [&](uint32_t, uint64_t, std::span<const float> iq) { iq_values += iq.size(); };
  const std::string url = sim.url();
  boost::asio::co_spawn(
      io, [&]() -> boost::asio::awaitable<void> { (void)co_await zuv::tci_connect(client, url); },
      boost::asio::use_future)
      .get();
  // Let the ready sequence switch both streams on.
  while (sim.state().find("iq=on") == std::string::npos) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (auto _ : state) {
    const double cpu0 = process_cpu_seconds();
    const uint64_t iq0 = iq_values.load();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.counters["cpu_per_s"] = (process_cpu_seconds() - cpu0) / wall;
    state.counters["iq_rate"] = static_cast<double>(iq_values.load() - iq0) / 2.0 / wall;
  }
  boost::asio::co_spawn(
      io, [&]() -> boost::asio::awaitable<void> { (void)co_await zuv::tci_disconnect(*client); },
      boost::asio::use_future)
      .get();
  work.reset();
  io.stop();
  for (auto& t : threads) t.join();
}
BENCHMARK(BM_ConnectionTaskCpu)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
