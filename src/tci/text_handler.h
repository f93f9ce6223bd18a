// What the program does with each text command from the radio: mirror the rig state, note the
// server's dialect, run the ready sequence, and put the RTTY sideband back when the rig leaves it.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "tci/client.h"
#include "tci/text_parse.h"

namespace zuv {

boost::asio::awaitable<void> tci_handle_text(TciClient& client, const TciCommand& cmd);

// Waits after "ready;" before the set-up texts, so the radio has finished its own report.
inline constexpr std::chrono::milliseconds kTciReadyDelay{150};

}  // namespace zuv
