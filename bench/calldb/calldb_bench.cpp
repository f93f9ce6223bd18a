// Load time and peak memory of the full call database at real-world size (LoTW activity list of
// 200 000 calls, Club Log list of 500 000 users, the pattern file), the SCP load, and what the
// decoders' lookups see while a load replaces the lists underneath them.
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <bit>
#include <mutex>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "../../tests/zip/zip_builder.h"
#include "calldb/calldb_load.h"
#include "scp/scp_file.h"

namespace zuv {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Builds prefix, one digit and one to three letters, so a call is 3 to 6 characters long, as in
// K1A or DL4XYZ. The pattern file below relies on the minimum of 3.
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

// Calls come back in the order drawn, not sorted. The set is needed because repeats are common: a
// third of the draws have a single suffix letter and share only 39 * 10 * 26 = 10140 calls. The
// loop ends only if n is below the roughly 7.1 million calls random_call can form.
std::vector<std::string> distinct_calls(std::mt19937& rng, size_t n) {
  std::set<std::string> seen;
  std::vector<std::string> out;
  while (out.size() < n) {
    std::string c = random_call(rng);
    if (seen.insert(c).second) out.push_back(std::move(c));
  }
  return out;
}

// UTC date as YYYY-MM-DD. Counting back from the present keeps the ages in the lists the same on
// whatever day the benchmark runs.
std::string day(int days_ago) {
  const auto t = std::chrono::system_clock::now() - std::chrono::hours(24 * days_ago);
  const auto d = std::chrono::floor<std::chrono::days>(t);
  const std::chrono::year_month_day ymd{d};
  return fmt::format("{:04}-{:02}-{:02}", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
}

// The list files, written once per run into a temporary folder.
struct Lists {
  fs::path dir = fs::temp_directory_path() / ("zuv_calldb_bench_" + std::to_string(::getpid()));
  std::vector<std::string> sample;  // calls to look up
  Lists() {
    fs::create_directories(dir);
    // The fixed seed gives the same calls and ages in every run; only the printed dates move with
    // the calendar.
    std::mt19937 rng(11);
    const auto lotw = distinct_calls(rng, 200000);
    // About two thirds of the entries are 0 to 1000 days old and the rest 1200 to 6000, so no age
    // falls between the two groups.
    std::uniform_int_distribution<int> recent(0, 1000), old(1200, 6000);
    std::bernoulli_distribution active(0.66);
    std::string csv;
    for (const auto& c : lotw) csv += fmt::format("{},{},12:00:00\n", c, day(active(rng) ? recent(rng) : old(rng)));
    std::ofstream(dir / kLotwCsvFile, std::ios::binary) << csv;

    // Drawn from the same generator as it runs on, so this list differs from the LoTW one, though
    // a call can turn up in both.
    auto club = distinct_calls(rng, 500000);
    std::string json = "{";
    for (size_t i = 0; i < club.size(); ++i) {
      // One age serves both the last QSO and the last upload; the first QSO lies 3000 days
      // earlier, so an age of 10 gives a first QSO 3010 days ago.
      const int ago = active(rng) ? recent(rng) : old(rng);
      json += fmt::format("{}\"{}\":{{\"firstqso\":\"{} 00:00:00\",\"lastqso\":\"{} 12:00:00\",\"lastupload\":\"{} 12:00:00\","
                          "\"locator\":\"FN42\",\"oqrs\":false}}",
                          i ? "," : "", club[i], day(ago + 3000), day(ago), day(ago));
    }
    json += "}";
    test::ZipBuilder zip;
    zip.add({.name = "clublog_users.json", .data = json});
    std::ofstream(dir / kClubLogFile, std::ios::binary) << zip.build();

    std::string patterns;
    // Keeps three characters and masks the rest: K1ABC becomes K1A@@, with a leading + on every
    // third line. A call shorter than 3 would make the unsigned size() - 3 wrap round.
    for (int i = 0; i < 20000; ++i) {
      std::string c = random_call(rng);
      if (i % 3 == 0) patterns += '+';
      patterns.append(c, 0, 3);
      patterns.append(c.size() - 3, '@');
      patterns += '\n';
    }
    std::ofstream(dir / kPatternFile, std::ios::binary) << patterns;
    // Even entries come from the Club Log list, odd ones from LoTW. The strides reach at most
    // index 45034 and 28665, well inside both lists.
    for (size_t i = 0; i < 4096; ++i) sample.push_back(i % 2 ? lotw[i * 7] : club[i * 11]);
  }
  ~Lists() { fs::remove_all(dir); }
};

Lists& lists() {
  spdlog::set_level(spdlog::level::warn);  // the loaders' info records would drown the table
  static Lists l;
  return l;
}

// The peak resident memory since the last reset, in MiB.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }
// VmHWM is the kernel's high-water mark in kB. stod skips the blanks after the label and stops at
// the unit, so 204800 kB gives 200. Returns 0 if the line is absent.
double peak_mib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}
double current_mib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

void BM_CallDbLoad(benchmark::State& state) {
  Lists& l = lists();
  auto store = scp_store_new();
  CallDbStatus status;
  double extra = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Drops the previous iteration's known calls, so they don't count in the memory baseline taken
    // next.
    set_known_calls(*store, {});
    // The baseline and the peak reset must both come before the load. Without the reset, the mark
    // left by building the list files would hide the load's own peak.
    const double before = current_mib();
    reset_peak();
    state.ResumeTiming();
    status = calldb_load(l.dir, *store);
    // Keeps the worst iteration, as growth over that iteration's own baseline.
    extra = std::max(extra, peak_mib() - before);
  }
  state.counters["known"] = double(status.known);
  state.counters["lotw"] = double(status.lotw.count);
  state.counters["clublog"] = double(status.clublog.count);
  state.counters["peak_extra_MiB"] = extra;
  state.counters["files_MiB"] = double(fs::file_size(l.dir / kLotwCsvFile) + fs::file_size(l.dir / kClubLogFile)) / (1 << 20);
}
BENCHMARK(BM_CallDbLoad)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ScpLoadMasterScp(benchmark::State& state) {
  auto store = scp_store_new();
  const char* master = "/usr/share/hamradio-files/MASTER.SCP";
  for (auto _ : state) {
    if (!scp_load_file_task(*store, master).ok()) state.SkipWithError("MASTER.SCP missing");
  }
  state.counters["calls"] = double(scp_status_snapshot(*store).count);
}
BENCHMARK(BM_ScpLoadMasterScp)->Unit(benchmark::kMillisecond);

// Decoder threads keep asking while a full load replaces the known calls and the pattern table:
// the spread of single lookups during a load against the same without any load. The tail on a
// busy machine is scheduling; a reader that waited for a load would show in the percentiles.
struct Latencies {
  std::array<uint64_t, 40> buckets{};  // bucket k: under 2^k ns
  // bit_width picks the bucket: 1500 ns needs 11 bits and lands in bucket 11, under 2048 ns. The
  // last bucket also takes anything longer.
  void add(int64_t ns) { ++buckets[std::min<size_t>(39, std::bit_width(static_cast<uint64_t>(ns)))]; }
  void merge(const Latencies& o) {
    for (size_t k = 0; k < buckets.size(); ++k) buckets[k] += o.buckets[k];
  }
  // The upper bound of the bucket holding quantile q, in microseconds.
  double quantile_us(double q) const {
    uint64_t total = 0;
    for (auto b : buckets) total += b;
    uint64_t seen = 0;
    for (size_t k = 0; k < buckets.size(); ++k) {
      seen += buckets[k];
      // With 60 samples in bucket 8 and 40 in bucket 10, q = 0.5 gives 0.256 and q = 0.99 gives
      // 1.024. Results are powers of two, so smaller shifts don't show.
      if (seen >= q * total) return double(uint64_t(1) << k) / 1000.0;
    }
    return 0;
  }
};

void BM_LookupsWhileLoading(benchmark::State& state) {
  Lists& l = lists();
  auto store = scp_store_new();
  (void)calldb_load(l.dir, *store);
  const bool loading = state.range(0) != 0;
  Latencies all;
  double lookups = 0;
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    std::mutex m;
    std::vector<std::thread> readers;
    for (int t = 0; t < 2; ++t)
      readers.emplace_back([&, t] {
        // Each reader fills its own histogram and merges it once at the end, so the timed lookups
        // never wait on the mutex.
        Latencies mine;
        size_t i = t;
        while (!stop.load(std::memory_order_relaxed)) {
          const auto t0 = Clock::now();
          // One sample times both calls together, and the increment here makes pattern_check use
          // the following call of the sample. The lookups counter therefore counts pairs.
          benchmark::DoNotOptimize(known_contains(*store, l.sample[i++ % l.sample.size()]));
          benchmark::DoNotOptimize(pattern_check(*store, l.sample[i % l.sample.size()]));
          mine.add(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count());
        }
        std::lock_guard g(m);
        all.merge(mine);
      });
    if (loading) {
      (void)calldb_load(l.dir, *store);
    } else {
      // Without a load, this sets how long the readers run, so the time reported for Arg(0) is
      // mostly this sleep.
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    }
    stop = true;
    // The readers hold references to stop, m and all, so they must finish before this iteration's
    // locals go and before the histogram is read.
    for (auto& r : readers) r.join();
  }
  for (auto b : all.buckets) lookups += double(b);
  state.counters["p50_us"] = all.quantile_us(0.5);
  state.counters["p99_us"] = all.quantile_us(0.99);
  state.counters["p99.9_us"] = all.quantile_us(0.999);
  state.counters["p99.99_us"] = all.quantile_us(0.9999);
  state.counters["lookups_per_s"] = benchmark::Counter(lookups, benchmark::Counter::kIsRate);
}
// Real time also feeds lookups_per_s: the main thread uses hardly any CPU while it sleeps, so a
// rate over CPU time would be meaningless.
BENCHMARK(BM_LookupsWhileLoading)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
}  // namespace zuv

BENCHMARK_MAIN();
