#include "radio_spots/radio_ops.h"

#include <atomic>
#include <fstream>
#include <sstream>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "radio_spots/registry.h"

namespace zuv {

namespace asio = boost::asio;
using nlohmann::ordered_json;

namespace {

// A spot file larger than this is not one this program wrote; it is left alone.
constexpr std::uintmax_t kMaxSpotFileBytes = 4u << 20;

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

std::optional<std::string> read_spot_file() {
  const auto file = radio_spot_file();
  if (!file) return std::nullopt;
  std::error_code ec;
  const auto size = std::filesystem::file_size(*file, ec);
  if (ec || size > kMaxSpotFileBytes) return std::nullopt;
  std::ifstream in(*file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  if (!valid_utf8(text)) return std::nullopt;
  return text;
}

// The file follows the spots at most this late. A flood of cluster spots places and removes
// thousands of spots a minute: one rewrite of the whole list, synced to disk, per spot cost the
// program most of a core. The price: a run that dies within this time may leave its newest spots
// out of the file, and a later run then cannot take them off the radio.
constexpr auto kPersistDelay = std::chrono::milliseconds(500);

std::atomic<bool> persist_due{false};

// Clears the flag when the write has run, or when the runtime drops it unrun (it is stopping).
struct PersistDue {
  PersistDue() = default;
  PersistDue(const PersistDue&) = delete;
  PersistDue& operator=(const PersistDue&) = delete;
  ~PersistDue() { persist_due = false; }
};

// Rewrites the file kPersistDelay from now, with every change made until then.
void persist_soon(asio::any_io_executor ex) {
  if (persist_due.exchange(true)) return;
  auto timer = std::make_shared<asio::steady_timer>(ex, kPersistDelay);
  auto due = std::make_shared<PersistDue>();
  timer->async_wait([timer, due](const boost::system::error_code&) mutable {
    // Cleared first: a change made while the file is written asks for the next write.
    due.reset();
    radio_spot_persist();
  });
}

asio::awaitable<void> sleep_for(std::chrono::milliseconds d) {
  asio::steady_timer t(co_await asio::this_coro::executor, d);
  co_await t.async_wait(asio::use_awaitable);
}

}  // namespace

asio::awaitable<TciReply> radio_spot(TciClient& client, std::string owner, std::string call, uint64_t hz,
                                     uint32_t color, std::string text) {
  const std::string key = radio_spot_key(call);
  if (!radio_spot_key_ok(key) || hz == 0) co_return fail("bad spot");
  if (radio_spot_add(owner, key)) persist_soon(co_await asio::this_coro::executor);
  auto st = co_await tci_send_command(
      client, fmt::format("SPOT:{},RTTY,{},{},{};", key, hz, color, radio_spot_clean_text(text)));
  if (!st) co_return fail(st.error());
  co_return ordered_json(nullptr);
}

asio::awaitable<TciReply> radio_spot_delete(TciClient& client, std::string owner, std::string call) {
  const std::string key = radio_spot_key(call);
  if (!radio_spot_remove(key, owner)) co_return ordered_json(nullptr);
  persist_soon(co_await asio::this_coro::executor);
  auto st = co_await tci_send_command(client, fmt::format("SPOT_DELETE:{};", key));
  if (!st) co_return fail(st.error());
  co_return ordered_json(nullptr);
}

asio::awaitable<void> radio_spot_delete_stale(TciClient& client) {
  const auto text = read_spot_file();
  if (!text) co_return;
  const auto stale = radio_spot_stale_calls(*text, radio_spot_snapshot());
  if (stale.empty()) co_return;
  spdlog::info("spots left on the radio by a previous session: deleting n={}", stale.size());
  for (const auto& call : stale) (void)co_await tci_send_command(client, fmt::format("SPOT_DELETE:{};", call));
  radio_spot_persist();
}

asio::awaitable<std::size_t> radio_spot_delete_all(TciClient& client) {
  const auto calls = radio_spot_take_all();
  for (const auto& call : calls) (void)co_await tci_send_command(client, fmt::format("SPOT_DELETE:{};", call));
  radio_spot_persist();
  co_return calls.size();
}

std::chrono::milliseconds shutdown_tidy_wait(std::size_t n, bool restored) {
  const uint64_t w = 22 * static_cast<uint64_t>(n) + (restored ? 300 : 0);
  if (w == 0) return std::chrono::milliseconds(0);
  return std::chrono::milliseconds(std::min<uint64_t>(w, 4000) + 100);
}

asio::awaitable<std::chrono::milliseconds> shutdown_tidy(TciClient& client) {
  const std::size_t n = co_await radio_spot_delete_all(client);
  const bool restored = co_await tci_restore_digu(client);
  const auto wait = shutdown_tidy_wait(n, restored);
  if (wait.count() > 0) co_await sleep_for(wait);
  co_return wait;
}

void shutdown_tidy_blocking(asio::any_io_executor ex, std::shared_ptr<TciClient> client) {
  auto done = asio::co_spawn(
      ex, [client]() -> asio::awaitable<void> { (void)co_await shutdown_tidy(*client); }, asio::use_future);
  try {
    done.get();
  } catch (const std::exception& e) {
    spdlog::warn("radio tidy-up: {}", e.what());
  }
}

}  // namespace zuv
