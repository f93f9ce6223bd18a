// Cost of reading a busy cluster: the spot parser on 1 000 000 cluster lines (spots in the shapes
// real clusters send, mixed with the other traffic a cluster sends), and the byte rules that cut
// the stream into lines.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "cluster/line_buffer.h"
#include "cluster/spot.h"

namespace zuv {
namespace {

constexpr std::size_t kLines = 1'000'000;

// About four in five lines are spots, as on a cluster with skimmer spots switched on.
std::vector<std::string> make_lines() {
  std::mt19937 rng(7);
  static const char* kOther[] = {
      "WWV de W0MU <18>:   SFI=120, A=5, K=1, No Storms -> No Storms",
      "K1AB de SIM-2  1-Jan-2025 1200Z dxspider >",
      "To ALL de G4ABC: anyone on 10m rtty?",
      "",
  };
  static const char* kComments[] = {"RTTY CQ", "RTTY 26 dB 45 BPS CQ", "tnx qso 73", "", "up 1 RTTY contest"};
  std::vector<std::string> lines;
  lines.reserve(kLines);
  char buf[160];
  for (std::size_t i = 0; i < kLines; ++i) {
    if (rng() % 5 == 0) {
      lines.emplace_back(kOther[rng() % 4]);
      continue;
    }
    std::snprintf(buf, sizeof buf, "DX de %s%u%c%c%s:%*s%u.%u  %c%u%c%c%c%s %s %02u%02uZ%s", rng() % 2 ? "DL" : "W",
                  static_cast<unsigned>(rng() % 10), 'A' + static_cast<char>(rng() % 26), 'A' + static_cast<char>(rng() % 26),
                  rng() % 3 ? "-#" : "", static_cast<int>(1 + rng() % 6), "", static_cast<unsigned>(1800 + rng() % 28000),
                  static_cast<unsigned>(rng() % 10), 'K' + static_cast<char>(rng() % 3), static_cast<unsigned>(rng() % 10),
                  'A' + static_cast<char>(rng() % 26), 'A' + static_cast<char>(rng() % 26), 'A' + static_cast<char>(rng() % 26),
                  rng() % 7 ? "" : "/P", kComments[rng() % 5], static_cast<unsigned>(rng() % 24),
                  static_cast<unsigned>(rng() % 60), rng() % 2 ? " JO62" : "");
    lines.emplace_back(buf);
  }
  return lines;
}

const std::vector<std::string>& lines() {
  static const std::vector<std::string> l = make_lines();
  return l;
}

void BM_ParseMillionClusterLines(benchmark::State& state) {
  const auto& in = lines();
  std::size_t spots = 0;
  for (auto _ : state) {
    spots = 0;
    for (const auto& line : in) {
      auto spot = parse_cluster_spot(line);
      spots += spot.has_value();
      benchmark::DoNotOptimize(spot);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * in.size()));
  state.counters["spots"] = static_cast<double>(spots);
  state.counters["ns_per_line"] = benchmark::Counter(static_cast<double>(state.iterations() * in.size()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ParseMillionClusterLines)->Unit(benchmark::kMillisecond);

// The same lines as a byte stream in 4096-byte reads, with CR LF endings.
void BM_CutStreamIntoLines(benchmark::State& state) {
  std::string stream;
  for (const auto& line : lines()) stream += line + "\r\n";
  std::vector<std::string> out;
  for (auto _ : state) {
    ClusterLineBuffer buffer;
    std::size_t count = 0;
    for (std::size_t at = 0; at < stream.size(); at += 4096) {
      out.clear();
      buffer.feed(std::string_view(stream).substr(at, 4096), out);
      count += out.size();
    }
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * lines().size()));
}
BENCHMARK(BM_CutStreamIntoLines)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zuv

BENCHMARK_MAIN();
