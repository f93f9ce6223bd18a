// The package is hashed twice per update (after the download, and again just before it is
// unpacked), over the whole buffer in one pass. Our SHA-256 beside OpenSSL's on the same 32 MiB,
// so the ratio shows what the program's own digest costs.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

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

void BM_Sha256Ours(benchmark::State& state) {
  const std::string& bytes = package_bytes();
  for (auto _ : state) benchmark::DoNotOptimize(zuv::updater::sha256_digest(bytes));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_Sha256Ours)->Unit(benchmark::kMillisecond);

void BM_Sha256OpenSsl(benchmark::State& state) {
  const std::string& bytes = package_bytes();
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  for (auto _ : state) {
    EVP_Digest(bytes.data(), bytes.size(), out, &len, EVP_sha256(), nullptr);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_Sha256OpenSsl)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
