// Spots on the radio's panadapter: the two commands of the front end, the clean-up of spots an
// earlier run left behind (at every "ready" of the radio) and the radio tidy-up at shutdown.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "tci/client.h"
#include "tci/commands.h"

namespace zuv {

// The two commands of the page; the file follows within half a second.
boost::asio::awaitable<TciReply> radio_spot(TciClient& client, std::string owner, std::string call, uint64_t hz,
                                            uint32_t color, std::string text);
boost::asio::awaitable<TciReply> radio_spot_delete(TciClient& client, std::string owner, std::string call);

boost::asio::awaitable<void> radio_spot_delete_stale(TciClient& client);
boost::asio::awaitable<std::size_t> radio_spot_delete_all(TciClient& client);

// Deletes every registered spot, empties the file, gives back a pending DIGU offset, then waits
// for the radio to take the texts; returns the wait it made (0 when there was nothing to do).
boost::asio::awaitable<std::chrono::milliseconds> shutdown_tidy(TciClient& client);
std::chrono::milliseconds shutdown_tidy_wait(std::size_t spots_deleted, bool digu_restored);

// Runs `shutdown_tidy` on the async runtime and blocks the calling thread until it has ended.
// Must not be called from a thread of that runtime.
void shutdown_tidy_blocking(boost::asio::any_io_executor ex, std::shared_ptr<TciClient> client);

}  // namespace zuv
