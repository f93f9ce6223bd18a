// The radio link's one shared object, `TciClient`, and its outgoing text path.
// Every text for the radio is queued through `tci_send_command`: spot texts on an unbounded spot
// queue, all others on a command queue of 256; `tci_command_pacer` hands them to the connection
// task, commands before spots, one text at least 20 ms after the previous one.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "common/result.h"
#include "tci/frames.h"
#include "tci/hooks.h"
#include "tci/state.h"
#include "tci/text_queue.h"
#include "dsp/tx/tx_modulator.h"

namespace zuv {

struct RttyShared;
struct ScpStore;

// The application handle as the radio link uses it: emits a named event with a JSON payload to
// the windows. A failed emit is the sink's own business; the link never looks at it.
using TciEventSink = std::function<void(const std::string& event, const nlohmann::ordered_json& payload)>;

inline constexpr std::size_t TCI_COMMAND_QUEUE = 256;
inline constexpr std::size_t TCI_PACED_QUEUE = 256;
inline constexpr std::chrono::milliseconds kTciPacing{20};
// Largest WebSocket message accepted from the radio.
inline constexpr std::size_t kTciMaxMessageBytes = 16u << 20;

using TciClock = std::chrono::steady_clock;

class TciClient {
 public:
  TciClient(TciEventSink app, std::shared_ptr<RttyShared> rtty_config, std::shared_ptr<ScpStore> scp);
  TciClient(const TciClient&) = delete;
  TciClient& operator=(const TciClient&) = delete;

  TciEventSink app;
  std::shared_ptr<RttyShared> rtty_config;
  std::shared_ptr<ScpStore> scp;

  // Each lock is held only to copy or replace its value, never across a wait.
  std::shared_mutex status_lock;
  TciStatus status = TciDisconnected{};
  // Which connection owns the status and the senders; raised by every accepted `tci_connect`
  // (under `status_lock`), so a connection that is winding down cannot clear its successor's.
  uint64_t connection_serial = 0;
  std::shared_mutex rig_lock;
  TciRigState rig;
  std::shared_mutex command_tx_lock;
  std::optional<TextSender> command_tx;
  std::shared_mutex spot_tx_lock;
  std::optional<TextSender> spot_tx;
  std::mutex tx_busy_lock;
  bool tx_busy = false;
  bool tx_busy_live = false;  // the transmission holding `tx_busy` is a live one, not a fixed text
  std::mutex tx_live_lock;
  std::optional<TxModulator> tx_live;  // the live transmission
  std::mutex tx_audio_deadline_lock;
  std::optional<TciClock::time_point> tx_audio_deadline;
  std::mutex restore_gate_lock;
  std::optional<TciClock::time_point> restore_gate;
  std::mutex digu_restore_lock;
  std::optional<int32_t> digu_restore;
  std::atomic<bool> tx_abort{false};
  std::atomic<bool> tx_audio_always{false};
  std::mutex generic_server_lock;
  bool generic_server = true;
  std::atomic<bool> tx_audio_requested{false};
  // Alive while texts of the last ready sequence are still on their way to the radio: a radio
  // that repeats "ready" meanwhile does not get the sequence queued again. Only for the connection
  // it was queued for (`ready_serial`): a new connection's radio gets its own set-up even while the
  // old connection still writes the rest of its own.
  std::mutex ready_lock;
  std::weak_ptr<const void> ready_texts;
  uint64_t ready_serial = 0;

  // Hand-offs of the connection task to the receive chain, the recorder and the skimmer.
  TciStreamHooks hooks;
  // Clean-up of spots an earlier run left on the radio, run at the end of the ready sequence.
  std::function<boost::asio::awaitable<void>(TciClient&)> delete_stale_spots;
};

// `hold` is kept alive until the text has been written to the radio or dropped.
boost::asio::awaitable<Status> tci_send_command(TciClient& client, std::string text,
                                                std::shared_ptr<const void> hold = nullptr);
bool tci_is_spot_text(std::string_view text);
// Whether a text keys or unkeys a transmitter ("trx:<receiver>,<on>[,…];").
TextKeying tci_keying_of(std::string_view text);

// Forwards texts from the two queues to the paced queue; ends when both inputs are closed or the
// paced queue's receiver is gone. `commands` and `spots` must share one data bell, which must also
// be the room bell of the paced queue.
boost::asio::awaitable<void> tci_command_pacer(TextReceiver commands, TextReceiver spots, TextSender out,
                                               std::chrono::milliseconds spacing = kTciPacing);

boost::asio::awaitable<void> tci_set_modulation(TciClient& client, std::shared_ptr<const void> hold = nullptr);
TciRigState tci_rig(TciClient& client);
void tci_emit_rig(TciClient& client);
// The link has ended: a radio that is no longer heard is not shown as transmitting.
void tci_forget_ptt(TciClient& client);
void tci_emit_raw(TciClient& client, const TciRawMessage& msg);
void tci_set_status(TciClient& client, TciStatus status);
// Sets the status only while connection `serial` is still the current one.
bool tci_set_status_for(TciClient& client, uint64_t serial, TciStatus status);
TciStatus tci_get_status(TciClient& client);

bool tci_generic_server(TciClient& client);
void tci_set_generic_server(TciClient& client, bool generic);
bool tci_is_generic_server(std::string_view name);
bool tci_restore_gate(TciClient& client, TciClock::time_point now = TciClock::now());
void set_digu_restore_value(TciClient& client, std::optional<int32_t> value);
bool tci_tx_finish(TciClient& client);
bool tci_tx_push(TciClient& client, std::string_view text);
bool tci_tx_audio_wanted(TciClient& client, TciClock::time_point now = TciClock::now());

// The frame answering a transmit-audio request, pulled from the live transmission; absent when
// none runs (then nothing else happens).
std::optional<std::vector<uint8_t>> tci_build_tx_audio(TciClient& client, uint32_t receiver, uint32_t sample_rate,
                                                        uint32_t channels, uint32_t length);

}  // namespace zuv
