// The package is hashed twice per update (after the download, and again just before it is
// unpacked), over the whole buffer in one pass: what one digest of 32 MiB costs.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "updater/sha256.h"

namespace {

const std::string& package_bytes() {
  static const std::string bytes = [] {
    std::string b(32u << 20, '\0');
    std::mt19937_64 rng(19);
    for (size_t i = 0; i + 8 <= b.size(); i += 8) {
      const uint64_t v = rng();
      for (int k = 0; k < 8; ++k) b[i + k] = static_cast<char>(v >> (8 * k));
    }
    return b;
  }();
  return bytes;
}

void BM_Sha256(benchmark::State& state) {
  const std::string& bytes = package_bytes();
  for (auto _ : state) benchmark::DoNotOptimize(zuv::updater::sha256_digest(bytes));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_Sha256)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
