// read_adif_text's work on a 100 000-QSO ADIF file (read, normalise, JSON string), the reader
// alone in memory, the peak memory of the whole read in a fresh process, and adif_append on a
// 100 000-QSO file (each append checks the tail, writes and flushes to the disk).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "adif_in/normalise.h"
#include "adif_out/adif_files.h"
#include "adif_text.h"
#include "files/text_files.h"
#include "json/write.h"

namespace fs = std::filesystem;
using namespace zuv;

namespace {

constexpr size_t kQsos = 100000;

fs::path g_sample;  // made by the first benchmark that needs it, removed at the end

const fs::path& sample_file() {
  if (g_sample.empty()) {
    g_sample = fs::temp_directory_path() / ("zuv-bench-adif-" + std::to_string(::getpid()) + ".adi");
    std::ofstream(g_sample, std::ios::binary) << test::adif_file_text(test::sample_log(kQsos));
  }
  return g_sample;
}

// The command's whole job: the file's bytes to the reply's JSON string.
size_t read_adif_text_job(const std::string& path) {
  std::string text;
  {
    auto bytes = files::read_file_bytes(path);
    if (!bytes) return 0;
    text = adif::adif_normalise(*bytes);
  }
  std::string reply;
  reply.reserve(text.size() + text.size() / 16 + 2);
  json::append_string(reply, text);
  return reply.size();
}

double max_rss_mb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return double(ru.ru_maxrss) / 1024.0;
}

void BM_ReadAdifText100k(benchmark::State& state) {
  const std::string path = sample_file().string();
  const double file_mb = double(fs::file_size(path)) / 1e6;
  for (auto _ : state) benchmark::DoNotOptimize(read_adif_text_job(path));
  state.counters["file_MB"] = file_mb;
  state.counters["MB_per_s"] = benchmark::Counter(file_mb * double(state.iterations()), benchmark::Counter::kIsRate);

  // Peak memory of the job alone, in a process of its own (this one holds the sample log).
  std::string cmd = "/proc/" + std::to_string(::getpid()) + "/exe --peak-rss '" + path + "'";
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    double before = 0, after = 0;
    if (std::fscanf(p, "%lf %lf", &before, &after) == 2) {
      state.counters["rss_before_MB"] = before;
      state.counters["rss_peak_MB"] = after;
    }
    ::pclose(p);
  }
}
BENCHMARK(BM_ReadAdifText100k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NormaliseInMemory100k(benchmark::State& state) {
  auto bytes = files::read_file_bytes(sample_file().string());
  for (auto _ : state) benchmark::DoNotOptimize(adif::adif_normalise(*bytes));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes->size()));
}
BENCHMARK(BM_NormaliseInMemory100k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NormaliseWindows1252_100k(benchmark::State& state) {
  // The same log as an old logger writes it: Latin-1 letters as single bytes.
  std::string bytes = *files::read_file_bytes(sample_file().string());
  for (char& c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) c = '\xE9';
  for (auto _ : state) benchmark::DoNotOptimize(adif::adif_normalise(bytes));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_NormaliseWindows1252_100k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AdifAppendTo100k(benchmark::State& state) {
  const fs::path copy = fs::temp_directory_path() / ("zuv-bench-append-" + std::to_string(::getpid()) + ".adi");
  fs::copy_file(sample_file(), copy, fs::copy_options::overwrite_existing);
  const std::string record = test::adif_record(test::sample_log(2)[1]) + "\n";
  for (auto _ : state) {
    Status s = adif::adif_append(copy.string(), record);
    if (!s) state.SkipWithError(s.error().c_str());
  }
  state.counters["file_MB"] = double(fs::file_size(copy)) / 1e6;
  fs::remove(copy);
}
BENCHMARK(BM_AdifAppendTo100k)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--peak-rss") == 0) {
    const double before = max_rss_mb();
    const size_t n = read_adif_text_job(argv[2]);
    std::printf("%.1f %.1f\n", before, max_rss_mb());
    return n > 0 ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  if (!g_sample.empty()) fs::remove(g_sample, ec);
  return 0;
}
