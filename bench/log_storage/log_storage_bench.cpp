// log_op add on logs of growing size (every add rewrites the whole file, flushed to the disk) and
// log_list over 50 logs with and without the summary cache's help.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "log_storage/commands.h"
#include "log_storage/store.h"
#include "log_storage/summary_cache.h"

namespace fs = std::filesystem;
using namespace zuv::logs;

namespace {

// Returns an empty directory. The process id in the name keeps two runs at the same time apart,
// and removing the path first clears what an earlier run with the same id left behind.
fs::path fresh_dir(const std::string& tag) {
  fs::path dir = fs::temp_directory_path() / ("zuv-bench-" + tag + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Builds the QSO from n alone, so the same n gives the same record and different n give different
// ids; the benchmarks rely on this to add a QSO and later name it for removal.
Qso contest_qso(long n) {
  Qso q;
  // The offset keeps the last group at 12 digits, as in a UUID: n = 7 gives 100000000007.
  q.id = "0b7c3f4e-2d1a-4c55-9e8f-" + std::to_string(100000000000L + n);
  q.ts = 1700000000000 + n * 7000;
  q.call = "IK" + std::to_string(n % 10) + "ABC";
  q.freqHz = 14080000 + static_cast<uint64_t>(n % 5000);
  q.band = "20m";
  q.mode = "RTTY";
  q.rstSent = q.rstRcvd = "599";
  q.exchSent = std::to_string(n + 1);
  // Runs from 1 to 900 and starts again: n = 899 gives 900, n = 900 gives 1.
  q.exchRcvd = std::to_string(n % 900 + 1);
  q.serialSent = static_cast<uint32_t>(n + 1);
  q.operator_ = "IU2XYZ";
  return q;
}

void BM_LogOpAdd(benchmark::State& state) {
  const long size = state.range(0);
  fs::path dir = fresh_dir("add" + std::to_string(size));
  auto store = log_store_load(dir);
  const std::string id = store->index.active;
  std::vector<Qso> qsos;
  for (long i = 0; i < size; ++i) qsos.push_back(contest_qso(i));
  log_save_locked(dir, id, qsos);  // the log is now the cached one, as while operating
  // The log holds QSOs 0 to size - 1, so counting on from size gives each add an unused id.
  long n = size;
  for (auto _ : state) {
    auto r = log_op_locked(dir, id, LogOpAdd{contest_qso(n++)});
    if (!r) state.SkipWithError(r.error().c_str());
    state.PauseTiming();  // keep the log at its size
    // n has already moved on, so n - 1 is the QSO just added: with size 1000 the first pass adds
    // number 1000 and removes it again.
    log_op_locked(dir, id, LogOpRemove{contest_qso(n - 1).id});
    state.ResumeTiming();
  }
  // Taken after the last removal, so it describes the log at its set size, in units of 10^6 bytes.
  state.counters["file_MB"] = static_cast<double>(fs::file_size(dir / "logs" / (id + ".json"))) / 1e6;
  fs::remove_all(dir);
}
// Real time is reported because waiting for the disk does not count as CPU time.
BENCHMARK(BM_LogOpAdd)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first edit after a start reads and parses the whole log file.
void BM_ReadLogFile(benchmark::State& state) {
  const long size = state.range(0);
  fs::path dir = fresh_dir("read" + std::to_string(size));
  fs::path file = dir / "log.json";
  std::vector<Qso> qsos;
  for (long i = 0; i < size; ++i) qsos.push_back(contest_qso(i));
  log_write_qsos(file, qsos);
  for (auto _ : state) {
    auto r = log_read_qsos(file);
    if (!r) state.SkipWithError(r.error().c_str());
    benchmark::DoNotOptimize(r);
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_ReadLogFile)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every window opens the active log at start; it is answered from the cache.
void BM_LogOpenCached(benchmark::State& state) {
  const long size = state.range(0);
  fs::path dir = fresh_dir("open" + std::to_string(size));
  auto store = log_store_load(dir);
  std::vector<Qso> qsos;
  for (long i = 0; i < size; ++i) qsos.push_back(contest_qso(i));
  log_save_locked(dir, store->index.active, qsos);
  for (auto _ : state) {
    auto r = log_open_locked(dir, std::nullopt);  // the reply's text
    if (!r) state.SkipWithError(r.error().c_str());
    benchmark::DoNotOptimize(r);
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_LogOpenCached)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument 0 lists with the summary cache left alone; 1 empties it, untimed, before every listing.
void BM_LogList50(benchmark::State& state) {
  const bool cold = state.range(0) != 0;
  fs::path dir = fresh_dir(cold ? "listcold" : "listwarm");
  for (int i = 0; i < 50; ++i) {
    std::vector<Qso> qsos;
    // Steps of 1000 keep the ids of different logs apart: log 3 holds numbers 3000 to 3499.
    for (long k = 0; k < 500; ++k) qsos.push_back(contest_qso(i * 1000 + k));
    auto r = log_create_locked(dir, "Log", "general", std::nullopt, qsos);
    if (!r) state.SkipWithError(r.error().c_str());
  }
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      // The guard lives until the end of this if block, so the lock is free again before the
      // listing below.
      std::lock_guard lk(LOG_SUMMARY_CACHE.lock);
      LOG_SUMMARY_CACHE.by_id.clear();
      state.ResumeTiming();
    }
    auto r = log_list_locked(dir);
    if (!r) state.SkipWithError(r.error().c_str());
  }
  state.SetLabel(cold ? "50 logs x 500 QSOs, every file read" : "50 logs x 500 QSOs, unchanged files");
  fs::remove_all(dir);
}
BENCHMARK(BM_LogList50)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
