// Joins the recorder to the rest of the program at start-up: the radio link's hooks feed it audio
// and I/Q, the receive chain feeds it decoder text, its "rec:state" goes to the windows, and a
// recording that ends on a failed write asks the radio to stop the I/Q stream.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>

#include "recorder/recorder.h"
#include "tci/client.h"

namespace zuv {

void recorder_attach(Recorder& r, const std::shared_ptr<TciClient>& tci, boost::asio::any_io_executor runtime,
                     TciEventSink emit);

// The receive chain's `recorder_push_text`.
std::function<void(uint8_t decoder, std::string_view text)> recorder_text_hook(Recorder& r);

}  // namespace zuv
