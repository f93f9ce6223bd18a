// Cost of the call work that every multi-decoder slot and skimmer channel runs every few seconds:
// corrected variants of a heard call on a cache miss, and one extraction pass, against a real-size
// store (MASTER.SCP plus 150 000 known calls).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>

#include <fmt/format.h>

#include "callfix/callfix.h"
#include "scp/scp_file.h"
#include "skim/call_words.h"
#include "skim/extract_calls.h"

namespace zuv {
namespace {

using namespace std::chrono_literals;

std::string random_call(std::mt19937& rng) {
  static const char* kPrefixes[] = {"K", "W", "N", "AA", "KB", "KC", "KD", "WA", "WB", "VE", "DL", "DK", "DJ",
                                    "G", "M", "F", "I", "EA", "ON", "PA", "OH", "SM", "LA", "OK", "SP", "HA",
                                    "UA", "RA", "JA", "JH", "JR", "VK", "ZL", "PY", "LU", "CE", "ZS", "9A", "4X"};
  std::uniform_int_distribution<int> pre(0, std::size(kPrefixes) - 1), digit(0, 9), letters(1, 3), letter(0, 25);
  std::string c = kPrefixes[pre(rng)];
  c += static_cast<char>('0' + digit(rng));
  for (int n = letters(rng); n > 0; --n) c += static_cast<char>('A' + letter(rng));
  return c;
}

struct BenchStore {
  std::shared_ptr<ScpStore> store = scp_store_new();
  std::vector<std::string> sample;  // listed calls to damage
  BenchStore() {
    const char* master = "/usr/share/hamradio-files/MASTER.SCP";
    std::mt19937 rng(7);
    if (std::filesystem::exists(master) && scp_load_file_task(*store, master).ok()) {
    } else {
      std::set<std::string> scp;
      while (scp.size() < 85000) scp.insert(random_call(rng));
      set_scp_calls(*store, {scp.begin(), scp.end()});
    }
    std::set<std::string> known;
    while (known.size() < 150000) known.insert(random_call(rng));
    set_known_calls(*store, {known.begin(), known.end()});
    std::uniform_int_distribution<size_t> pick(0, store->calls.size() - 1);
    while (sample.size() < 4096) {
      const std::string& c = store->calls[pick(rng)];
      if (is_call_shape(c)) sample.push_back(c);
    }
  }
};

const BenchStore& bench_store() {
  static const BenchStore s;
  return s;
}

// A copy of a listed call with one character replaced, as a noisy decoder prints it.
std::vector<std::string> damaged_calls(size_t count) {
  const auto& bs = bench_store();
  std::mt19937 rng(3);
  std::vector<std::string> out;
  for (size_t i = 0; i < count; ++i) {
    std::string c = bs.sample[i % bs.sample.size()];
    c[rng() % c.size()] = "ETAOINSHRDLU1234"[rng() % 16];
    out.push_back(c);
  }
  return out;
}

void BM_CallfixCandidatesMiss(benchmark::State& state) {
  const auto& bs = bench_store();
  const auto heard = damaged_calls(4096);
  CallfixCache cache;
  size_t i = 0, variants = 0;
  for (auto _ : state) {
    cache.entries.clear();
    const auto v = callfix_candidates(cache, *bs.store, heard[i++ % heard.size()]);
    variants += v.size();
    benchmark::DoNotOptimize(v);
  }
  state.counters["variants/call"] = static_cast<double>(variants) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CallfixCandidatesMiss)->Unit(benchmark::kMicrosecond);

void BM_CallfixCandidatesHit(benchmark::State& state) {
  const auto& bs = bench_store();
  const auto heard = damaged_calls(256);
  CallfixCache cache;
  for (const auto& h : heard) (void)callfix_candidates(cache, *bs.store, h);
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(callfix_candidates(cache, *bs.store, heard[i++ % heard.size()]));
}
BENCHMARK(BM_CallfixCandidatesHit)->Unit(benchmark::kMicrosecond);

// One signal's steady state: a full text queue of a running contest station, its collected words,
// and a warm correction cache; each pass adds a few characters as a decoded block does.
struct BusySignal {
  CallTrack track;
  CallfixCache cache;
  Instant now = Instant{} + 1000s;
  std::vector<std::string> blocks;
  size_t next = 0;
  explicit BusySignal(const std::vector<std::string>& calls, size_t offset) {
    const std::string& c = calls[offset];
    for (int i = 0; i < 12; ++i) {
      const std::string& o = calls[offset + 1 + i];
      std::string o_damaged = o;
      o_damaged[o.size() - 1] = 'E';
      const std::string text = fmt::format("CQ TEST {} {} TEST\n{} 599 {:03} {:03}\nTU {} TEST\n{} {}\n", c, c,
                                           i % 3 ? o : o_damaged, i, i, c, o, c);
      for (size_t p = 0; p < text.size(); p += 6) blocks.push_back(text.substr(p, 6));
    }
  }
  ExtractResult pass(const ScpStore& store) {
    const std::string& b = blocks[next++ % blocks.size()];
    now += 130ms;
    push_decoded_text(track.text, b);
    slot_update(track, b, 1, now);
    return extract_calls(store, nullptr, cache, false, track, now);
  }
};

void BM_ExtractCallsPass(benchmark::State& state) {
  const auto& bs = bench_store();
  std::vector<BusySignal> signals;
  for (size_t s = 0; s < 32; ++s) signals.emplace_back(bs.sample, s * 20);
  for (auto& sig : signals)
    for (size_t i = 0; i < sig.blocks.size(); ++i) (void)sig.pass(*bs.store);  // warm up caches and queues
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(signals[i++ % signals.size()].pass(*bs.store));
}
BENCHMARK(BM_ExtractCallsPass)->Unit(benchmark::kMicrosecond);

// The first passes of a new signal: every word met is a cache miss.
void BM_ExtractCallsPassColdCache(benchmark::State& state) {
  const auto& bs = bench_store();
  size_t s = 0;
  for (auto _ : state) {
    state.PauseTiming();
    BusySignal sig(bs.sample, (s++ * 20) % 4000);
    for (size_t i = 0; i + 1 < 17; ++i) (void)sig.pass(*bs.store);
    sig.cache.entries.clear();
    state.ResumeTiming();
    benchmark::DoNotOptimize(sig.pass(*bs.store));
  }
}
BENCHMARK(BM_ExtractCallsPassColdCache)->Unit(benchmark::kMicrosecond);

void BM_ScpContains(benchmark::State& state) {
  const auto& bs = bench_store();
  const auto heard = damaged_calls(4096);
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(scp_contains(*bs.store, heard[i++ % heard.size()]));
}
BENCHMARK(BM_ScpContains);

}  // namespace
}  // namespace zuv

BENCHMARK_MAIN();
