#include "tx/tx_commands.h"

#include <map>
#include <memory>
#include <mutex>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <spdlog/spdlog.h>

#include "common/unicode_space.h"
#include "dsp/rtty/rtty_params.h"
#include "json/utf8.h"
#include "runtime/process_settings.h"

namespace zuv {

namespace asio = boost::asio;
using Clock = TciClock;

namespace {

// The outcome of one run of the loop, so that text which joined it learns whether it went out.
struct TxRun {
  std::mutex m;
  bool ended = false;
  Status result;
};

// The run whose modulator is in a client's slot; read and changed only under the client's
// `tx_live_lock` (taken first) and this table's own mutex.
std::mutex g_runs_lock;
std::map<const TciClient*, std::shared_ptr<TxRun>> g_runs;

void set_current_run(const TciClient& c, std::shared_ptr<TxRun> run) {
  std::lock_guard hold(g_runs_lock);
  if (run) g_runs[&c] = std::move(run);
  else g_runs.erase(&c);
}

std::shared_ptr<TxRun> current_run(const TciClient& c) {
  std::lock_guard hold(g_runs_lock);
  auto it = g_runs.find(&c);
  return it == g_runs.end() ? nullptr : it->second;
}

void end_run(TxRun& run, const Status& result) {
  std::lock_guard hold(run.m);
  run.ended = true;
  run.result = result;
}

asio::awaitable<void> sleep_for(Clock::duration d) {
  asio::steady_timer t(co_await asio::this_coro::executor);
  t.expires_after(d);
  boost::system::error_code ec;
  co_await t.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

// Empties the slot, if it still holds this run's modulator.
void clear_slot(TciClient& c, const std::shared_ptr<TxRun>& run) {
  std::lock_guard hold(c.tx_live_lock);
  if (current_run(c) != run) return;
  c.tx_live.reset();
  set_current_run(c, nullptr);
}

uint64_t connection_serial(TciClient& c) {
  std::shared_lock hold(c.status_lock);
  return c.connection_serial;
}

// The connection that carried the key text has ended, or another one has replaced it.
bool connection_lost(TciClient& c, uint64_t serial_at_key) {
  std::shared_lock hold(c.status_lock);
  if (std::holds_alternative<TciDisconnected>(c.status) || std::holds_alternative<TciError>(c.status)) return true;
  return c.connection_serial != serial_at_key;
}

void emit_echo(TciClient& c, const std::u32string& chars) {
  if (!c.app) return;
  for (char32_t ch : chars) {
    std::string s;
    json::append_utf8(s, static_cast<uint32_t>(ch));
    c.app("tx:echo", nlohmann::ordered_json(s));
  }
}

// Called with `tx_busy_lock` held, so that every window sees the starts and ends in their order.
nlohmann::ordered_json tx_state_locked(const TciClient& c) {
  if (!c.tx_busy) return nullptr;
  return c.tx_busy_live ? "live" : "text";
}

void emit_tx_state_locked(TciClient& c) {
  if (c.app) c.app("tx:state", tx_state_locked(c));
}

// Releases the transmitter after a loop, whatever its outcome.
void release_transmitter(TciClient& c, const TxTiming& timing) {
  c.tx_audio_always.store(false);
  {
    std::lock_guard hold(c.tx_audio_deadline_lock);
    c.tx_audio_deadline = Clock::now() + timing.holdoff;
  }
  std::lock_guard hold(c.tx_busy_lock);
  c.tx_busy = false;
  c.tx_busy_live = false;
  emit_tx_state_locked(c);
}

// Claims the transmitter; a claim clears the abort flag under the same lock, so an abort that
// arrives from here on is never lost.
bool claim_transmitter(TciClient& c, bool live) {
  std::lock_guard hold(c.tx_busy_lock);
  if (c.tx_busy) return false;
  c.tx_busy = true;
  c.tx_busy_live = live;
  c.tx_abort.store(false);
  emit_tx_state_locked(c);
  return true;
}

struct Joined {
  std::shared_ptr<TxRun> run;
  uint64_t last_bit = 0;  // the joined text has gone out once this many bits have begun
};

// Appends text to the running transmission unless its tail has begun.
std::optional<Joined> join_running(TciClient& c, std::string_view text) {
  std::lock_guard hold(c.tx_live_lock);
  if (!c.tx_live || c.tx_live->tail_started || c.tx_live->done) return std::nullopt;
  tx_mod_append_text(*c.tx_live, text);
  return Joined{current_run(c), c.tx_live->bits_queued};
}

// Waits until the joined text has gone out (success), or the transmission it joined has ended
// without sending it (that transmission's failure).
asio::awaitable<Status> wait_joined(TciClient& c, Joined j, const TxTiming& timing) {
  for (;;) {
    {
      std::lock_guard hold(c.tx_live_lock);
      if (j.run && current_run(c) == j.run && c.tx_live && c.tx_live->bits_sent >= j.last_bit) co_return Status{};
    }
    if (!j.run) co_return Status{};
    {
      std::lock_guard hold(j.run->m);
      if (j.run->ended) co_return j.run->result;
    }
    co_await sleep_for(timing.pass);
  }
}

asio::awaitable<Status> run_claimed(TciClient& c, std::string text, uint32_t preamble_ms, bool finish,
                                    const TxTiming& timing) {
  c.tx_audio_always.store(true);
  Status result = co_await tx_live_loop(c, std::move(text), preamble_ms, finish, timing);
  release_transmitter(c, timing);
  co_return result;
}

}  // namespace

std::string tx_key_text(bool generic) { return generic ? "trx:0,true,vac;" : "trx:0,true,tci;"; }
std::string tx_unkey_text(bool generic) { return generic ? "trx:0,false,vac;" : "trx:0,false;"; }

bool tx_text_is_blank(std::string_view text) { return trim_unicode(text).empty(); }

asio::awaitable<Status> tx_live_loop(TciClient& c, std::string text, uint32_t preamble_ms, bool finish_after_text,
                                     TxTiming timing) {
  // 1-3. The modulator, from the current parameters.
  const RttyParams p = c.rtty_config ? rtty_params_read(*c.rtty_config) : RttyParams{};
  const bool tx_tones = p.tx_mark_hz > 0.0f && p.tx_space_hz > 0.0f;
  const float mark = tx_tones ? p.tx_mark_hz : p.mark_hz;
  const float space = tx_tones ? p.tx_space_hz : p.space_hz;
  spdlog::info("tx: live start mark={} space={}", mark, space);
  TxModulator mod = tx_mod_new(p.baud, mark, space, tx_lead_in_samples(TX_DELAY_MS.load(kRelaxed)),
                               static_cast<uint64_t>(preamble_ms) * 48);
  tx_mod_append_text(mod, text);
  if (finish_after_text) mod.finishing = true;

  // 4. Into the slot.
  auto run = std::make_shared<TxRun>();
  {
    std::lock_guard hold(c.tx_live_lock);
    c.tx_live = std::move(mod);
    set_current_run(c, run);
  }
  auto finish_run = [&](Status s) {
    clear_slot(c, run);
    end_run(*run, s);
    return s;
  };
  auto cancelled = [&] {
    spdlog::info("tx: live cancelled");
    return finish_run(Status{});
  };

  // An abort that came while the transmission was being claimed ends it here, before anything
  // reaches the radio.
  if (c.tx_abort.load()) co_return cancelled();

  // 5.
  co_await tci_set_modulation(c);
  if (c.tx_abort.load()) co_return cancelled();

  // 6. Permission; a value never reported counts as allowed.
  if (tci_rig(c).tx_enable == std::optional<bool>(false)) co_return finish_run(fail(std::string(kTxDisabled)));

  // 7-8. Key.
  const bool generic = tci_generic_server(c);
  c.tx_audio_requested.store(false);
  if (c.tx_abort.load()) co_return cancelled();
  const uint64_t serial = connection_serial(c);
  if (Status sent = co_await tci_send_command(c, tx_key_text(generic)); !sent) co_return finish_run(sent);
  const auto keyed_at = Clock::now();

  auto unkey = [&]() -> asio::awaitable<Status> { co_return co_await tci_send_command(c, tx_unkey_text(generic)); };

  // 9. Passes.
  Status outcome;
  for (;;) {
    if (c.tx_abort.load()) {
      // The abort's own unkey may have been queued ahead of our key text: unkey once more so
      // the radio is left unkeyed whichever came first.
      (void)co_await unkey();
      co_return cancelled();
    }
    if (connection_lost(c, serial)) {
      spdlog::warn("tx: connection lost — transmission ended");
      (void)co_await unkey();
      co_return finish_run(fail(std::string(kTxConnectionLost)));
    }
    const auto now = Clock::now();
    if (!c.tx_audio_requested.load() && now - keyed_at >= timing.first_request) {
      spdlog::warn("tx: radio never requested TX audio — unkeying");
      clear_slot(c, run);
      (void)co_await unkey();
      co_return finish_run(fail(std::string(kTxNeverAsked)));
    }
    std::u32string sent;
    bool done = false;
    {
      std::lock_guard hold(c.tx_live_lock);
      if (!c.tx_live || current_run(c) != run) {
        done = true;
      } else {
        TxModulator& m = *c.tx_live;
        if (!m.finishing && now - m.last_append > timing.idle_limit) {
          spdlog::info("tx: live idle timeout");
          m.finishing = true;
        }
        sent = tx_mod_take_sent(m);
        done = m.done;
      }
    }
    emit_echo(c, sent);
    if (done) break;
    if (now - keyed_at > timing.hard_limit) {
      spdlog::warn("tx: live hard limit reached");
      outcome = fail(std::string(kTxHardLimit));
      break;
    }
    co_await sleep_for(timing.pass);
  }

  // 10. Unkey after a short pause.
  co_await sleep_for(timing.unkey_pause);
  Status unkeyed = co_await unkey();
  clear_slot(c, run);
  if (!unkeyed) co_return finish_run(unkeyed);
  if (!outcome) co_return finish_run(outcome);
  spdlog::info("tx: live done");
  co_return finish_run(Status{});
}

asio::awaitable<Status> transmit(TciClient& c, std::string text, TxTiming timing) {
  if (tx_text_is_blank(text)) co_return fail(std::string(kTxEmptyText));
  const auto deadline = Clock::now() + timing.busy_wait;
  for (;;) {
    if (auto joined = join_running(c, text)) co_return co_await wait_joined(c, std::move(*joined), timing);
    if (claim_transmitter(c, false)) break;
    if (Clock::now() > deadline) co_return fail(std::string(kTxStillBusy));
    co_await sleep_for(timing.pass);
  }
  co_return co_await run_claimed(c, std::move(text), 200, true, timing);
}

asio::awaitable<Status> tx_live_start(TciClient& c, std::string text, TxTiming timing) {
  if (!claim_transmitter(c, true)) co_return fail(std::string(kTxInProgress));
  co_return co_await run_claimed(c, std::move(text), 150, false, timing);
}

Status tx_live_push(TciClient& c, std::string_view text) {
  if (!tci_tx_push(c, text)) return fail(std::string(kTxNoLive));
  return {};
}

Status tx_live_finish(TciClient& c) {
  if (!tci_tx_finish(c)) return fail(std::string(kTxNoLive));
  return {};
}

asio::awaitable<bool> tx_abort(TciClient& c, std::shared_ptr<const void> hold) {
  // A claimed transmission whose modulator is not in place yet still sees the flag before it
  // keys the radio.
  {
    std::lock_guard busy(c.tx_busy_lock);
    if (c.tx_busy) c.tx_abort.store(true);
  }
  std::u32string began;
  {
    std::lock_guard live(c.tx_live_lock);
    if (!c.tx_live) co_return false;
    // Characters that began since the loop's last pass have gone out, in part: they are shown as
    // sent like the others.
    began = tx_mod_take_sent(*c.tx_live);
    c.tx_abort.store(true);
    c.tx_live.reset();
    set_current_run(c, nullptr);
  }
  emit_echo(c, began);
  (void)co_await tci_send_command(c, tx_unkey_text(tci_generic_server(c)), std::move(hold));
  spdlog::info("tx: aborted");
  co_return true;
}

nlohmann::ordered_json tx_state(TciClient& c) {
  std::lock_guard hold(c.tx_busy_lock);
  return tx_state_locked(c);
}

}  // namespace zuv
