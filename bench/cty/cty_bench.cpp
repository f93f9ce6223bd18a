// Cost of what a country-file download does with what arrives: the search of a listing page for
// archive names (a real page names a few dozen; a hostile one 400 000), the text out of a BIG CTY
// archive, and the atomic write that replaces the cache.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <fmt/format.h>

#include "../../tests/zip/zip_builder.h"
#include "cty_file/cty_text.h"
#include "diskio/atomic_write.h"

namespace zuv {
namespace {

std::string listing_page(uint32_t names) {
  std::string page = "<html><body><pre>\n";
  for (uint32_t i = 0; i < names; ++i)
    page += fmt::format("<a href=\"bigcty-{:08}.zip\">bigcty-{:08}.zip</a>\n", 10000000 + i, 10000000 + i);
  return page + "</pre></body></html>\n";
}

void BM_ListingPage(benchmark::State& state) {
  const std::string page = listing_page(static_cast<uint32_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(bigcty_zip_names(page));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
  state.counters["names"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_ListingPage)->Arg(50)->Arg(400000)->Unit(benchmark::kMillisecond);

std::string real_cty() {
  std::ifstream in("/usr/share/hamradio-files/cty.dat", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void BM_ExtractBigCty(benchmark::State& state) {
  test::ZipBuilder b;
  b.add({.name = "cty.dat", .data = real_cty()});
  const std::string archive = b.build();
  for (auto _ : state) benchmark::DoNotOptimize(cty_extract_dat(archive));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * archive.size()));
}
BENCHMARK(BM_ExtractBigCty)->Unit(benchmark::kMillisecond);

void BM_ReplaceCache(benchmark::State& state) {
  const std::string text = real_cty();
  const auto dir = std::filesystem::temp_directory_path() / ("zuv_cty_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (auto _ : state) {
    if (!diskio::write_file_atomic(dir / "cty.dat", text).ok()) state.SkipWithError("write failed");
  }
  std::filesystem::remove_all(dir);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReplaceCache)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zuv

BENCHMARK_MAIN();
