/*
 * Queues texts for the radio, paces them out and guards the state that the link shares with the
 * rest of the program. tci_send_command sorts a text into the spot or the command queue, and
 * tci_command_pacer moves texts one by one into the paced queue that the connection reads. The
 * other functions mostly read or change one TciClient field under that field's lock, and tell the
 * sink about status and rig only after the lock is released. A live transmission is fed by
 * tci_tx_push and drained by tci_build_tx_audio under one common lock.
 */
#include "tci/client.h"

#include <algorithm>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "runtime/process_settings.h"
#include "tci/text_parse.h"

namespace zuv {

namespace asio = boost::asio;

TciClient::TciClient(TciEventSink app_, std::shared_ptr<RttyShared> rtty_config_, std::shared_ptr<ScpStore> scp_)
    : app(std::move(app_)), rtty_config(std::move(rtty_config_)), scp(std::move(scp_)) {}

namespace {

// Runs the sink on the caller's own thread. Callers here release their lock first, because a sink
// that asks for the status or the rig would otherwise wait on a lock its own thread holds.
void emit(TciClient& client, const std::string& event, const nlohmann::ordered_json& payload) {
  if (!client.app) return;
  try {
    client.app(event, payload);
  } catch (...) {
    // A window that cannot take the event does not concern the radio link.
  }
}

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// Compares only the first four characters, so "SPOT:" and "spot_delete:" both count. Leading
// blanks are not skipped: " spot:" goes to the command queue.
bool tci_is_spot_text(std::string_view text) {
  static constexpr std::string_view kSpot = "spot";
  if (text.size() < 4) return false;
  for (std::size_t i = 0; i < 4; ++i)
    if (fold(text[i]) != kSpot[i]) return false;
  return true;
}

// "TRX:0,true;" gives key for receiver "0", and "trx:0,false;" gives unkey. Other texts return the
// default value.
TextKeying tci_keying_of(std::string_view text) {
  const std::string_view t = tci_trim(text);
  const auto colon = t.find(':');
  if (colon == std::string_view::npos) return {};
  const std::string_view name = tci_trim(t.substr(0, colon));
  if (name.size() != 3 || fold(name[0]) != 't' || fold(name[1]) != 'r' || fold(name[2]) != 'x') return {};
  std::string_view rest = t.substr(colon + 1);
  while (!rest.empty() && rest.back() == ';') rest.remove_suffix(1);
  const auto comma = rest.find(',');
  if (comma == std::string_view::npos) return {};  // a query of the state, no switch
  // Only the second argument decides; in "trx:0,true,x;" the part from the next comma on is cut
  // off.
  std::string_view on = rest.substr(comma + 1);
  on = tci_trim(on.substr(0, on.find(',')));
  // The radio's own reading: "1" and "true" in any case key, every other value unkeys.
  const bool key = on == "1" || (on.size() == 4 && fold(on[0]) == 't' && fold(on[1]) == 'r' && fold(on[2]) == 'u' &&
                                 fold(on[3]) == 'e');
  return TextKeying{key ? TextKeying::key : TextKeying::unkey, std::string(tci_trim(rest.substr(0, comma)))};
}

asio::awaitable<Status> tci_send_command(TciClient& client, std::string text, std::shared_ptr<const void> hold) {
  if (tci_is_spot_text(text)) {
    std::shared_lock lock(client.spot_tx_lock);
    if (!client.spot_tx) co_return fail("TCI not connected");
    // The spot queue has no bound, so this never waits while the lock is held.
    QueuedText item{std::move(text), {}, std::move(hold)};
    if (client.spot_tx->queue().try_push(item) != TextQueue::Push::ok)
      co_return fail("TCI spot channel closed: channel closed");
    co_return Status{};
  }
  // The sender is copied so that the lock is free before the push below, which can suspend while
  // the command queue is full.
  std::optional<TextSender> sender;
  {
    std::shared_lock lock(client.command_tx_lock);
    sender = client.command_tx;
  }
  if (!sender) co_return fail("TCI not connected");
  // Named first: this compiler mishandles non-trivial temporaries inside co_await.
  TextKeying keying = tci_keying_of(text);
  QueuedText item{std::move(text), std::move(keying), std::move(hold)};
  if (!co_await sender->queue().push(std::move(item))) co_return fail("TCI command channel closed: channel closed");
  co_return Status{};
}

asio::awaitable<void> tci_command_pacer(TextReceiver commands, TextReceiver spots, TextSender out,
                                        std::chrono::milliseconds spacing) {
  auto ex = co_await asio::this_coro::executor;
  asio::steady_timer timer(ex);
  // Set one spacing back, so the first text leaves without delay.
  auto last = TciClock::now() - spacing;
  bool commands_open = true;
  bool spots_open = true;
  Bell& bell = commands.queue().data_bell();
  TextQueue& paced = out.queue();
  // The text that passes next: commands first (an unkey stands at their front), then spots.
  auto next_keying = [&]() -> std::optional<TextKeying> {
    if (commands_open)
      if (auto k = commands.queue().head_keying()) return k;
    if (spots_open)
      if (auto k = spots.queue().head_keying()) return k;
    return std::nullopt;
  };
  for (;;) {
    // No text is taken before the paced queue can take it: a text in hand could not be overtaken
    // by an unkey that arrives meanwhile.
    for (;;) {
      if (paced.receiver_gone()) co_return;
      if (commands_open && commands.queue().finished()) commands_open = false;
      if (spots_open && spots.queue().finished()) spots_open = false;
      if (!commands_open && !spots_open) co_return;
      // Room is asked for the keying of the text at the front, since an unkey can be accepted
      // where an ordinary text must wait.
      if (auto k = next_keying(); k && paced.can_take(*k)) break;
      co_await bell.wait();
    }
    // With a spacing of 20 ms and the last text taken at 100 ms, a text ready at 105 ms waits
    // until 120 ms. It stays in its queue meanwhile, so a command arriving in that time still
    // passes a waiting spot.
    if (const auto due = last + spacing; TciClock::now() < due) {
      timer.expires_at(due);
      co_await timer.async_wait(asio::use_awaitable);
    }
    // Taken afresh after the wait, so this may be another text than the one checked above.
    std::optional<QueuedText> item = commands_open ? commands.queue().try_pop() : std::nullopt;
    if (!item && spots_open) item = spots.queue().try_pop();
    if (!item) continue;
    last = TciClock::now();
    for (;;) {
      const auto r = paced.try_push(*item);
      if (r == TextQueue::Push::ok) break;
      if (r == TextQueue::Push::closed) co_return;
      co_await bell.wait();  // only an unkey beyond the paced queue's own bound can wait here
    }
  }
}

// The send result is dropped: without a connection nothing is sent and the caller is not told.
asio::awaitable<void> tci_set_modulation(TciClient& client, std::shared_ptr<const void> hold) {
  const bool upper = SIDEBAND_UPPER.load(kRelaxed);
  (void)co_await tci_send_command(client, upper ? "modulation:0,digu;" : "modulation:0,digl;", std::move(hold));
}

TciRigState tci_rig(TciClient& client) {
  std::shared_lock lock(client.rig_lock);
  return client.rig;
}

void tci_emit_rig(TciClient& client) { emit(client, "tci:rig", tci_rig_to_json(tci_rig(client))); }

// Emits only when PTT was on. The lock must end before tci_emit_rig, which locks rig_lock again
// through tci_rig.
void tci_forget_ptt(TciClient& client) {
  {
    std::unique_lock lock(client.rig_lock);
    if (!client.rig.ptt) return;
    client.rig.ptt = false;
  }
  tci_emit_rig(client);
}

void tci_emit_raw(TciClient& client, const TciRawMessage& msg) {
  // Tested here as well as in emit, to spare building the JSON when there is no sink.
  if (!client.app) return;
  emit(client, "tci:msg", tci_raw_message_to_json(msg));
}

void tci_set_status(TciClient& client, TciStatus status) {
  {
    std::unique_lock lock(client.status_lock);
    client.status = status;
  }
  emit(client, "tci:state", tci_status_to_json(status));
}

// The serial is compared and the status written under one lock, so no new connection can slip in
// between. If connection 4 winds down after 5 was claimed, its status is dropped, no event goes
// out and the answer is false.
bool tci_set_status_for(TciClient& client, uint64_t serial, TciStatus status) {
  {
    std::unique_lock lock(client.status_lock);
    if (client.connection_serial != serial) return false;
    client.status = status;
  }
  emit(client, "tci:state", tci_status_to_json(status));
  return true;
}

TciStatus tci_get_status(TciClient& client) {
  std::shared_lock lock(client.status_lock);
  return client.status;
}

bool tci_generic_server(TciClient& client) {
  std::lock_guard lock(client.generic_server_lock);
  return client.generic_server;
}

void tci_set_generic_server(TciClient& client, bool generic) {
  std::lock_guard lock(client.generic_server_lock);
  client.generic_server = generic;
}

// The first name must stand at the start, the second may stand anywhere, both in any ASCII case.
// An empty name counts as generic.
bool tci_is_generic_server(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = fold(c);
  if (folded.starts_with("expertsdr")) return false;
  return folded.find("sunsdr") == std::string::npos;
}

// Lets one caller through per two seconds, counted from the last admitted call, because a refusal
// leaves the time unchanged. Calls at 0, 1.5 and 2.1 s give true, false, true.
bool tci_restore_gate(TciClient& client, TciClock::time_point now) {
  std::lock_guard lock(client.restore_gate_lock);
  if (client.restore_gate &&
      std::chrono::duration_cast<std::chrono::seconds>(now - *client.restore_gate).count() < 2)
    return false;
  client.restore_gate = now;
  return true;
}

// Limits the value to 0 to 4000, so 5200 is kept as 4000; an absent value clears the stored one.
void set_digu_restore_value(TciClient& client, std::optional<int32_t> value) {
  std::lock_guard lock(client.digu_restore_lock);
  if (value) value = std::clamp<int32_t>(*value, 0, 4000);
  client.digu_restore = value;
}

// Only marks the transmission as finishing; the modulator stays in place, and tci_build_tx_audio
// goes on pulling from it.
bool tci_tx_finish(TciClient& client) {
  std::lock_guard lock(client.tx_live_lock);
  if (!client.tx_live) return false;
  client.tx_live->finishing = true;
  return true;
}

// Text is still accepted after tci_tx_finish, until the tail has started.
bool tci_tx_push(TciClient& client, std::string_view text) {
  std::lock_guard lock(client.tx_live_lock);
  if (!client.tx_live || client.tx_live->tail_started || client.tx_live->done) return false;
  tx_mod_append_text(*client.tx_live, text);
  return true;
}

// The deadline itself no longer counts as wanted. An expired deadline is cleared here, on the
// first query that finds it passed.
bool tci_tx_audio_wanted(TciClient& client, TciClock::time_point now) {
  if (client.tx_audio_always.load()) return true;
  std::lock_guard lock(client.tx_audio_deadline_lock);
  if (!client.tx_audio_deadline) return false;
  if (now < *client.tx_audio_deadline) return true;
  client.tx_audio_deadline.reset();
  return false;
}

std::optional<std::vector<uint8_t>> tci_build_tx_audio(TciClient& client, uint32_t receiver, uint32_t sample_rate,
                                                        uint32_t channels, uint32_t length) {
  // Read before tx_live_lock is taken, so the two locks are not nested.
  const bool generic = tci_generic_server(client);
  std::lock_guard lock(client.tx_live_lock);
  if (!client.tx_live) return std::nullopt;
  client.tx_audio_requested.store(true);
  const TxAudioRequest req{receiver, sample_rate, channels, std::min(length, kTciMaxTxValues)};
  const float gain = tci_tx_gain(TX_LEVEL_PCT.load(kRelaxed));
  // Filling advances the modulator, so the lock is held until the frame is packed; text cannot be
  // appended halfway through.
  return tci_pack_tx_audio(generic, req, gain,
                           [&](std::size_t n, std::vector<float>& out) { tx_mod_fill(*client.tx_live, n, out); });
}

}  // namespace zuv
