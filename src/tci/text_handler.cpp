/*
 * Applies one parsed radio command to the client. Most branches check that it concerns receiver 0,
 * read the arguments they need and hand a small change to update_rig, which makes it under
 * rig_lock and then emits the rig. A number that is missing or malformed leaves the state as it
 * was. Two branches may also talk back to the radio: ready queues the set-up texts, and a mode
 * report can lead to the sideband being set again. A token shared by the set-up texts keeps a
 * second ready on the same connection from queuing them twice.
 */
#include "tci/text_handler.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/ranges.h>
#include <spdlog/spdlog.h>

#include "runtime/process_settings.h"
#include "tci/text_util.h"

namespace zuv {

namespace asio = boost::asio;

namespace {

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A missing or malformed argument reads as absent, which never equals 0, so such a command is
// ignored rather than taken for receiver 0.
bool receiver0(const TciCommand& cmd, std::size_t n = 0) { return tci_arg_int(cmd, n) == uint8_t{0}; }

template <class F>
void update_rig(TciClient& client, F&& f) {
  {
    // The lock covers only the change and is let go before tci_emit_rig runs.
    std::unique_lock lock(client.rig_lock);
    f(client.rig);
  }
  tci_emit_rig(client);
}

asio::awaitable<void> send(TciClient& client, std::string text, const std::shared_ptr<const void>& hold) {
  (void)co_await tci_send_command(client, std::move(text), hold);
}

struct ReadyClaim {
  std::shared_ptr<const void> token;
  uint64_t serial = 0;
};

// A token that the sequence's texts carry to the radio; none while the same connection's last
// sequence is still on its way.
ReadyClaim claim_ready(TciClient& client) {
  uint64_t serial = 0;
  {
    std::shared_lock lock(client.status_lock);
    serial = client.connection_serial;
  }
  std::lock_guard lock(client.ready_lock);
  // The token is held weakly here, so it expires once the sequence and its last text have let go
  // of it. While serial 4 is on its way, another ready at serial 4 gets no token; one at serial 5
  // replaces the claim.
  if (!client.ready_texts.expired() && client.ready_serial == serial) return {};
  // Only the token's lifetime matters, not the number in it.
  auto token = std::make_shared<const int>(0);
  client.ready_texts = token;
  client.ready_serial = serial;
  return {std::move(token), serial};
}

asio::awaitable<void> ready_sequence(TciClient& client) {
  spdlog::info("TCI server ready");
  // Claimed before the wait, so a ready during it is refused too. This coroutine keeps hold to its
  // end, so the claim stands even between texts.
  auto [hold, serial] = claim_ready(client);
  if (!hold) {
    spdlog::info("TCI server ready again while the set-up is still queued: not repeated");
    co_return;
  }
  asio::steady_timer timer(co_await asio::this_coro::executor, kTciReadyDelay);
  co_await timer.async_wait(asio::use_awaitable);
  if (!tci_generic_server(client)) {
    co_await send(client, "audio_samplerate:48000;", hold);
    co_await send(client, "audio_stream_sample_type:float32;", hold);
    co_await send(client, "audio_stream_channels:1;", hold);
  }
  co_await send(client, "audio_start:0;", hold);
  // A missing hook and a hook that gives no rate both leave the IQ stream unrequested.
  if (client.hooks.iq_segment_rate) {
    if (auto rate = client.hooks.iq_segment_rate()) {
      co_await send(client, fmt::format("iq_samplerate:{};", *rate), hold);
      co_await send(client, "iq_start:0;", hold);
    }
  }
  for (const char* q : {"rx_filter_band:0;", "dds:0;", "agc_mode:0;", "agc_gain:0;", "digl_offset;", "digu_offset;",
                        "tx_enable:0;"})
    co_await send(client, q, hold);
  co_await tci_set_modulation(client, hold);
  if (client.delete_stale_spots) co_await client.delete_stale_spots(client);
  // Ready only now that the set-up is queued: whatever the page sends on seeing ready goes to the
  // radio after it, so the set-up can never undo it (a sample rate, a sideband, a spot).
  if (auto st = tci_get_status(client); auto* c = std::get_if<TciConnected>(&st))
    tci_set_status_for(client, serial, TciConnected{c->url, true});
}

asio::awaitable<void> mode_restore(TciClient& client, std::string mode) {
  const std::string want = SIDEBAND_UPPER.load(kRelaxed) ? "digu" : "digl";
  // With "digu" wanted, a report of "DIGU" needs nothing. The gate comes last, so it is consulted
  // only when a restore is really due.
  if (!tci_mode_is_sideband(mode) || iequals(mode, want) || !tci_restore_gate(client)) co_return;
  spdlog::info("rig left the RTTY mode — restoring mode={} want={}", mode, want);
  co_await tci_set_modulation(client);
}

// Rounding first also settles odd input: 2210.4 gives 2210, -12.5 gives 0, infinity gives 4000 and
// not-a-number gives 0.
int32_t clamp_offset(float v) { return std::clamp(tci_round_to_i32(v), 0, 4000); }

}  // namespace

// Both references are used after suspensions, so client and cmd must outlive the awaited call.
// Unknown names fall through without effect.
asio::awaitable<void> tci_handle_text(TciClient& client, const TciCommand& cmd) {
  spdlog::debug("TCI rx rx={} args={}", cmd.name, cmd.args);
  const std::string& n = cmd.name;
  const auto argc = cmd.args.size();
  if (n == "ready") {
    co_await ready_sequence(client);
  } else if (n == "protocol") {
    const std::string server(argc > 0 ? cmd.args[0] : std::string_view());
    const bool generic = tci_is_generic_server(server);
    spdlog::info("TCI protocol server={} version={} flavor={}", server, argc > 1 ? cmd.args[1] : std::string_view(),
                 generic ? "generic" : "expertsdr");
    tci_set_generic_server(client, generic);
  } else if (n == "vfo") {
    // The zero test is reused for the second field: "vfo:0,0,14085000" sets freq,
    // "vfo:0,1,14085000" does not.
    if (receiver0(cmd) && receiver0(cmd, 1))
      if (auto hz = tci_arg_u64(cmd, 2)) update_rig(client, [&](TciRigState& r) { r.freq = *hz; });
  } else if (n == "vfo_limits") {
    auto lo = tci_arg_u64(cmd, 0);
    auto hi = tci_arg_u64(cmd, 1);
    if (lo && hi && *lo < *hi) update_rig(client, [&](TciRigState& r) { r.vfo_limits = std::pair{*lo, *hi}; });
  } else if (n == "dds") {
    if (receiver0(cmd))
      if (auto hz = tci_arg_u64(cmd, 1)) update_rig(client, [&](TciRigState& r) { r.dds = *hz; });
  } else if (n == "trx") {
    // The dereference relies on argc > 1: tci_arg_bool is absent only when the argument is
    // missing.
    if (receiver0(cmd) && argc > 1) update_rig(client, [&](TciRigState& r) { r.ptt = *tci_arg_bool(cmd, 1); });
  } else if (n == "tx_enable") {
    if (receiver0(cmd) && argc > 1) update_rig(client, [&](TciRigState& r) { r.tx_enable = tci_arg_bool(cmd, 1); });
  } else if (n == "mode" || n == "modulation") {
    if (receiver0(cmd) && argc >= 2) {
      update_rig(client, [&](TciRigState& r) { r.mode = utf8_sanitize(cmd.args[1]); });
      // The state is updated before this call, so listeners learn the reported mode even if it is
      // then changed back.
      co_await mode_restore(client, std::string(cmd.args[1]));
    }
  } else if (n == "agc_mode") {
    if (receiver0(cmd) && argc >= 2) {
      std::string m = utf8_sanitize(cmd.args[1]);
      for (char& c : m)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      update_rig(client, [&](TciRigState& r) { r.agc_mode = m; });
    }
  } else if (n == "agc_gain") {
    if (receiver0(cmd) && argc >= 2)
      if (auto g = tci_arg_float(cmd, 1))
        update_rig(client, [&](TciRigState& r) { r.agc_gain = tci_round_to_i32(*g); });
  } else if (n == "digl_offset" || n == "digu_offset") {
    // The value is the last argument, so "digl_offset:2210" and "digl_offset:0,2210" both give
    // 2210. The count check keeps argc - 1 from wrapping.
    if (argc >= 1)
      if (auto v = tci_arg_float(cmd, argc - 1)) {
        const int32_t off = clamp_offset(*v);
        const bool digl = n == "digl_offset";
        update_rig(client, [&](TciRigState& r) { (digl ? r.digl_offset : r.digu_offset) = off; });
      }
  } else if (n == "rx_filter_band") {
    if (receiver0(cmd) && argc >= 3) {
      auto lo = tci_arg_i32(cmd, 1);
      auto hi = tci_arg_i32(cmd, 2);
      // Both edges must parse, or the old pair stays; a new edge is never mixed with an old one.
      if (lo && hi)
        update_rig(client, [&](TciRigState& r) {
          r.filter_lo = lo;
          r.filter_hi = hi;
        });
    }
  }
}

}  // namespace zuv
