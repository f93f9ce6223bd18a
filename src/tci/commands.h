// The radio commands of the front end: connect, disconnect, status, raw text, PTT, frequency,
// sideband and the DIGU offset to give back. Each answers with JSON (null when it has no value)
// or one error text; none waits for the radio's answer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "common/result.h"
#include "tci/client.h"

namespace zuv {

using TciReply = Result<nlohmann::ordered_json>;

boost::asio::awaitable<TciReply> tci_connect(std::shared_ptr<TciClient> client, std::string url);
boost::asio::awaitable<TciReply> tci_disconnect(TciClient& client);
boost::asio::awaitable<TciReply> tci_status(TciClient& client);
boost::asio::awaitable<TciReply> tci_send(TciClient& client, std::string raw);
boost::asio::awaitable<TciReply> set_ptt(TciClient& client, bool on);
boost::asio::awaitable<TciReply> set_freq(TciClient& client, uint64_t hz, bool center);
boost::asio::awaitable<TciReply> set_sideband(TciClient& client, bool upper);
// Synchronous: runs on the main thread.
TciReply set_digu_restore(TciClient& client, std::optional<int32_t> value);

// Queues a pending DIGU offset as "digu_offset:{};" (the value is gone afterwards either way);
// true when one was pending and the text was accepted.
boost::asio::awaitable<bool> tci_restore_digu(TciClient& client);

}  // namespace zuv
