#include "cty_file/cty_download.h"

#include <algorithm>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <spdlog/spdlog.h>

#include "common/transfer_limits.h"
#include "common/unicode_space.h"
#include "cty_file/cty_cache.h"
#include "runtime/async_mutex.h"
#include "runtime/blocking.h"

namespace zuv {
namespace {

namespace asio = boost::asio;

bool all_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The body's bytes of a 2xx answer, at most `max_bytes` of them; "{url}: {reason}" otherwise.
asio::awaitable<Result<std::string>> fetch_bytes(const net::HttpClient& client, std::string url,
                                                 uint64_t max_bytes = UINT64_MAX) {
  auto resp = co_await client.get(url);
  if (!resp) co_return fail(url + ": " + resp.error());
  if (!resp->is_success()) co_return fail(url + ": " + resp->status_text());
  if (max_bytes >= client.options().max_body_bytes) {
    auto body = co_await resp->body();
    if (!body) co_return fail(url + ": " + body.error());
    co_return std::move(body).value();
  }
  std::string body;
  const std::string too_large = "response body larger than " + std::to_string(max_bytes) + " bytes";
  Status read = co_await resp->read_body([&](std::string_view piece) -> Status {
    if (piece.size() > max_bytes - body.size()) return fail(too_large);
    body.append(piece);
    return {};
  });
  if (!read) co_return fail(url + ": " + read.error());
  co_return body;
}

// The text of fetched bytes, off the runtime's threads: a body of tens of megabytes takes a while
// to decode, and those threads answer the windows' commands.
asio::awaitable<Result<std::string>> text_off_runtime(shell::AppHandle app, std::string url, std::string bytes) {
  auto decode = [&]() -> Result<std::string> {
    auto text = to_utf8_lossy_within(bytes, limits::kMaxTextFileBytes);
    if (!text) return fail(url + ": text larger than " + std::to_string(limits::kMaxTextFileBytes) + " bytes");
    return std::move(*text);
  };
  Result<std::string> text = co_await run_blocking(app, decode);
  co_return text;
}

// The first position of the candidates (at most a group) whose probe said yes.
asio::awaitable<std::optional<size_t>> probe_group(const net::HttpClient& client, std::vector<std::string> urls) {
  auto ex = co_await asio::this_coro::executor;
  using Op = decltype(asio::co_spawn(ex, cty_probe(client, std::string(), 0), asio::deferred));
  std::vector<Op> ops;
  ops.reserve(urls.size());
  for (size_t i = 0; i < urls.size(); ++i) ops.push_back(asio::co_spawn(ex, cty_probe(client, urls[i], i), asio::deferred));
  auto [order, failures, results] = co_await asio::experimental::make_parallel_group(std::move(ops))
                                        .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
  (void)order;
  std::optional<size_t> first;
  for (size_t k = 0; k < results.size(); ++k) {
    if (failures[k]) continue;  // a probe that broke says neither yes nor no
    const auto [position, yes] = results[k];
    if (yes && (!first || position < *first)) first = position;
  }
  co_return first;
}

struct Fetched {
  std::string text;
  std::string label;
};

// The BIG CTY attempt: listing pages, then probes, then the archive itself.
asio::awaitable<Result<Fetched>> fetch_bigcty(shell::AppHandle app, const net::HttpClient& client,
                                              const std::string& base, int64_t year,
                                              const std::vector<std::string>& candidates) {
  const std::vector<std::string> pages = {fmt::format("{}/download/{}/", base, year),
                                          fmt::format("{}/download/{}/", base, year - 1), base + "/"};
  std::vector<std::string> errors;
  std::optional<std::string> chosen;
  for (const std::string& page : pages) {
    // A page is only searched for names: its bytes as they came (the names are ASCII, which the
    // text's decoding would keep as it is), searched on the blocking pool.
    auto bytes = co_await fetch_bytes(client, page, kCtyListingPageMaxBytes);
    if (!bytes) {
      errors.push_back(bytes.error());
      continue;
    }
    auto search = [&bytes]() { return bigcty_zip_names(*bytes); };
    std::vector<std::string> dates = co_await run_blocking(app, search);
    if (dates.empty()) {
      errors.push_back(page + ": no bigcty-*.zip listed");
      continue;
    }
    chosen = dates.front();
    break;
  }
  if (!chosen) {
    std::vector<std::string> valid;
    for (const std::string& c : candidates)
      if (c.size() == 8 && all_digits(c)) valid.push_back(c);
    for (size_t start = 0; start < valid.size() && !chosen; start += kCtyProbeGroup) {
      const size_t end = std::min(valid.size(), start + kCtyProbeGroup);
      std::vector<std::string> urls;
      for (size_t i = start; i < end; ++i)
        urls.push_back(fmt::format("{}/download/{}/bigcty-{}.zip", base, valid[i].substr(0, 4), valid[i]));
      auto yes = co_await probe_group(client, std::move(urls));
      if (yes) chosen = valid[start + *yes];
    }
  }
  if (!chosen)
    co_return fail(fmt::format("no bigcty-YYYYMMDD.zip found in {}/download/{}/ or {}/ ({})", base, year, year - 1,
                               fmt::join(errors, "; ")));
  const std::string url = fmt::format("{}/download/{}/bigcty-{}.zip", base, chosen->substr(0, 4), *chosen);
  auto archive = co_await fetch_bytes(client, url);
  if (!archive) co_return Err{archive.error()};
  auto unpack = [&archive]() { return cty_extract_dat(*archive); };
  Result<std::string> text = co_await run_blocking(app, unpack);
  if (!text) co_return Err{text.error()};
  co_return Fetched{std::move(text).value(), fmt::format("bigcty-{}.zip", *chosen)};
}

}  // namespace

asio::awaitable<Result<std::string>> cty_http_get(shell::AppHandle app, const net::HttpClient& client,
                                                  std::string url) {
  auto bytes = co_await fetch_bytes(client, url);
  if (!bytes) co_return Err{bytes.error()};
  auto text = co_await text_off_runtime(app, std::move(url), std::move(bytes).value());
  co_return text;
}

asio::awaitable<std::pair<size_t, bool>> cty_probe(const net::HttpClient& client, std::string url, size_t position) {
  auto resp = co_await client.get(std::move(url));
  const bool yes = resp.ok() && resp->is_success();
  co_return std::pair{position, yes};
}

asio::awaitable<Result<std::string>> cty_download(shell::AppHandle app, std::optional<int32_t> year,
                                                  std::vector<std::string> candidates, std::string site) {
  using namespace std::chrono_literals;
  // One download at a time, however many windows ask: each may hold a whole file of up to the
  // cache's size in memory.
  static AsyncMutex& downloads = *new AsyncMutex;
  auto one_at_a_time = co_await downloads.lock();
  net::HttpOptions options;
  options.user_agent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) ZUV-RTTY/" + app.package_version();
  options.timeout = 30s;
  // No more than the cache can hold: an archive or a plain file past it cannot become the cache.
  options.max_body_bytes = limits::kMaxTextFileBytes;
  auto client = net::HttpClient::make(options);
  if (!client) co_return Err{client.error()};
  const int64_t y = year.value_or(2026);
  const std::string base = site + "/bigcty";
  Fetched fetched;
  auto big = co_await fetch_bigcty(app, *client, base, y, candidates);
  if (big) {
    fetched = std::move(big).value();
  } else {
    spdlog::info("cty: BIG CTY unavailable, trying cty.dat error={}", big.error());
    auto plain = co_await cty_http_get(app, *client, site + "/cty/cty.dat");
    if (!plain) co_return fail(fmt::format("BIG CTY: {} — cty.dat: {}", big.error(), plain.error()));
    fetched = {std::move(plain).value(), "cty.dat (BIG CTY not reachable)"};
  }
  auto check = [&fetched]() -> Status {
    if (!cty_looks_valid(fetched.text))
      return fail(fmt::format("{}: the download doesn't look like a country file ({} bytes) — kept the current one",
                              fetched.label, fetched.text.size()));
    // What cty_cached could not hand out again never replaces the cache.
    if (Status fits = cty_fits(fetched.text); !fits)
      return fail(fmt::format("{}: country file {} — kept the current one", fetched.label, fits.error()));
    return {};
  };
  if (Status usable = co_await run_blocking(app, check); !usable) co_return Err{usable.error()};
  auto store = [&app, &fetched]() -> Status { return cty_store(app, fetched.text, fetched.label); };
  Status stored = co_await run_blocking(app, store);
  if (!stored) co_return Err{stored.error()};
  spdlog::info("cty: downloaded bytes={} source={}", fetched.text.size(), fetched.label);
  co_return std::move(fetched.text);
}

}  // namespace zuv
