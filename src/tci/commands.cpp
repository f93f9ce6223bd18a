/*
 * Carries out the requests made of the radio link: connecting, disconnecting, reporting its state
 * and sending commands. tci_connect builds the queues, publishes their senders in the TciClient
 * and starts the pacer and the session as separate tasks. The sending functions format a text and
 * pass it to tci_send_command, which fails while no sender is published. tci_disconnect withdraws
 * the senders again, after sending a pending offset restore.
 */
#include "tci/commands.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "runtime/process_settings.h"
#include "tci/session.h"
#include "tci/text_util.h"

namespace zuv {

namespace asio = boost::asio;
using nlohmann::ordered_json;

namespace {

// Success is a JSON null and means that the text was queued, not that the radio has received or
// obeyed it.
asio::awaitable<TciReply> send_reply(TciClient& client, std::string text) {
  auto st = co_await tci_send_command(client, std::move(text));
  if (!st) co_return fail(st.error());
  co_return ordered_json(nullptr);
}

}  // namespace

// Replies as soon as the tasks are started; whether the radio answers shows only later, in the
// status.
asio::awaitable<TciReply> tci_connect(std::shared_ptr<TciClient> client, std::string url) {
  auto ex = co_await asio::this_coro::executor;
  uint64_t serial = 0;
  {
    // Claiming the connection under the status lock: a second call that arrives before the
    // first connection task has started finds Connecting and does nothing.
    std::unique_lock lock(client->status_lock);
    if (tci_status_is_active(client->status)) co_return ordered_json(nullptr);
    client->status = TciConnecting{};
    serial = ++client->connection_serial;
  }
  // The status is already set; this call emits the event, which must happen outside the lock.
  tci_set_status_for(*client, serial, TciConnecting{});
  {
    std::unique_lock lock(client->rig_lock);
    // These two values came from the previous connection and must be learned anew; the other rig
    // fields stay as they were.
    client->rig.tx_enable.reset();
    client->rig.vfo_limits.reset();
  }
  auto bell = std::make_shared<Bell>(ex);
  TextChannel commands = make_text_channel(ex, TCI_COMMAND_QUEUE, bell);
  TextChannel spots = make_text_channel(ex, TextQueue::kUnbounded, bell);
  // The pacer waits on one bell for a text, for room in the paced queue, and for either to close.
  TextChannel paced = make_text_channel(ex, TCI_PACED_QUEUE, nullptr, bell);
  // Plain addresses that own nothing: they do not keep the queues alive.
  const TextQueue* command_q = &commands.sender.queue();
  const TextQueue* spot_q = &spots.sender.queue();
  {
    std::unique_lock lock(client->command_tx_lock);
    client->command_tx = commands.sender;
  }
  {
    std::unique_lock lock(client->spot_tx_lock);
    client->spot_tx = spots.sender;
  }
  asio::co_spawn(ex, tci_command_pacer(std::move(commands.receiver), std::move(spots.receiver), paced.sender),
                 asio::detached);
  asio::co_spawn(asio::make_strand(ex),
                 tci_session(TciSessionArgs{std::move(url), client, std::move(paced.receiver), serial, command_q, spot_q}),
                 asio::detached);
  co_return ordered_json(nullptr);
}

// The value is taken and cleared in one step, so of two concurrent callers only one sends it. A
// stored 1500 goes out as "digu_offset:1500;". True means queued.
asio::awaitable<bool> tci_restore_digu(TciClient& client) {
  std::optional<int32_t> value;
  {
    std::lock_guard lock(client.digu_restore_lock);
    value = client.digu_restore;
    client.digu_restore.reset();
  }
  if (!value) co_return false;
  auto st = co_await tci_send_command(client, fmt::format("digu_offset:{};", *value));
  co_return st.ok();
}

// The restore must come first, while the command sender still exists.
asio::awaitable<TciReply> tci_disconnect(TciClient& client) {
  if (co_await tci_restore_digu(client)) {
    // The send returns once the text is queued, so this pause gives the pacer time to pass it on:
    // 200 ms is room for about ten texts at 20 ms each.
    asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::milliseconds(200));
    co_await t.async_wait(asio::use_awaitable);
  }
  {
    std::unique_lock lock(client.command_tx_lock);
    client.command_tx.reset();
  }
  {
    std::unique_lock lock(client.spot_tx_lock);
    client.spot_tx.reset();
  }
  tci_set_status(client, TciDisconnected{});
  tci_forget_ptt(client);
  co_return ordered_json(nullptr);
}

// Answers a pair, status first and rig second. Each is copied under its own lock, so they can stem
// from slightly different moments.
asio::awaitable<TciReply> tci_status(TciClient& client) {
  const TciStatus status = tci_get_status(client);
  const TciRigState rig = tci_rig(client);
  ordered_json a = ordered_json::array();
  a.push_back(tci_status_to_json(status));
  a.push_back(tci_rig_to_json(rig));
  co_return a;
}

// Supplies a missing final semicolon: "vfo:0,0,7040000 " loses its blank and gains ";". A text
// that already ends in one is sent unchanged, trailing blanks included.
asio::awaitable<TciReply> tci_send(TciClient& client, std::string raw) {
  const std::string_view trimmed = trim_unicode_space_end(raw);
  if (!trimmed.empty() && trimmed.back() == ';') co_return co_await send_reply(client, std::move(raw));
  co_return co_await send_reply(client, std::string(trimmed) + ";");
}

// tci_keying_of recognises both texts, which lets the release overtake commands already waiting.
asio::awaitable<TciReply> set_ptt(TciClient& client, bool on) {
  co_return co_await send_reply(client, on ? "trx:0,true;" : "trx:0,false;");
}

// With center set, the dds text is queued ahead of the vfo text; if it fails, the vfo text is not
// sent.
asio::awaitable<TciReply> set_freq(TciClient& client, uint64_t hz, bool center) {
  if (center) {
    auto st = co_await tci_send_command(client, fmt::format("dds:0,{};", hz));
    if (!st) co_return fail(st.error());
  }
  co_return co_await send_reply(client, fmt::format("vfo:0,0,{};", hz));
}

asio::awaitable<TciReply> set_sideband(TciClient& client, bool upper) {
  // Stored before sending, so the choice holds even when the send fails, and tci_set_modulation
  // uses it later.
  SIDEBAND_UPPER.store(upper, kRelaxed);
  co_return co_await send_reply(client, upper ? "modulation:0,digu;" : "modulation:0,digl;");
}

// Sends nothing now; the value waits for tci_restore_digu.
TciReply set_digu_restore(TciClient& client, std::optional<int32_t> value) {
  set_digu_restore_value(client, value);
  return ordered_json(nullptr);
}

}  // namespace zuv
