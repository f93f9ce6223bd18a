// The transmit commands and the TX live loop. One transmission at a time: `tx_busy` of the radio
// client is the gate, its `tx_live` slot holds the modulator. The loop switches the radio to the
// RTTY sideband, keys it, reports each character as it begins to go out ("tx:echo"), enforces
// the time limits and unkeys when the modulator is done; the audio itself is pulled from the
// same modulator by the connection task whenever the radio asks for it.
#pragma once

#include <chrono>
#include <memory>
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "common/result.h"
#include "tci/client.h"

namespace zuv {

// The time constants of a transmission; tests shorten them.
struct TxTiming {
  std::chrono::milliseconds pass{20};
  std::chrono::milliseconds busy_wait{60000};
  std::chrono::milliseconds first_request{2500};
  std::chrono::milliseconds idle_limit{60000};
  std::chrono::milliseconds hard_limit{600000};
  std::chrono::milliseconds unkey_pause{150};
  std::chrono::milliseconds holdoff{300};
};

inline constexpr std::string_view kTxEmptyText = "refusing to transmit empty text";
inline constexpr std::string_view kTxStillBusy = "TX still busy after 60 s";
inline constexpr std::string_view kTxInProgress = "TX already in progress";
inline constexpr std::string_view kTxNoLive = "no live transmission";
inline constexpr std::string_view kTxDisabled =
    "the radio does not allow transmitting here (TX disabled in ExpertSDR for this band)";
inline constexpr std::string_view kTxNeverAsked =
    "the radio keyed up but never asked ZUV-RTTY for TX audio — check that the TCI audio stream is enabled";
inline constexpr std::string_view kTxHardLimit = "TX hard limit reached: transmission cut off after 600 s";
inline constexpr std::string_view kTxConnectionLost = "TCI connection lost during transmission";

// Key and unkey texts of the two dialects.
std::string tx_key_text(bool generic_server);
std::string tx_unkey_text(bool generic_server);

// True when the text holds nothing but Unicode white space (UTF-8).
bool tx_text_is_blank(std::string_view text);

boost::asio::awaitable<Status> transmit(TciClient& client, std::string text, TxTiming timing = {});
boost::asio::awaitable<Status> tx_live_start(TciClient& client, std::string text, TxTiming timing = {});
Status tx_live_push(TciClient& client, std::string_view text);
Status tx_live_finish(TciClient& client);
// Stops the running transmission at once: true when one was running and its unkey text has been
// queued (`hold` then lives until that text has been written to the radio or dropped).
boost::asio::awaitable<bool> tx_abort(TciClient& client, std::shared_ptr<const void> hold = nullptr);

// The transmission running now, for a window that has just started ("tx_status") and for all of
// them whenever one starts or ends ("tx:state"): null while the transmitter is free, "live" for a
// live transmission, "text" for a fixed text.
nlohmann::ordered_json tx_state(TciClient& client);

// One transmission from keying to unkeying; run by `transmit` and `tx_live_start` with
// `tx_busy` already taken.
boost::asio::awaitable<Status> tx_live_loop(TciClient& client, std::string text, uint32_t preamble_ms,
                                            bool finish_after_text, TxTiming timing = {});

}  // namespace zuv
