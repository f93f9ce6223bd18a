// How the decoders of signals reach the windows and the clock they read. Kept apart from the
// decoders' own headers so that the radio link's start-up can name them.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

namespace zuv {

// An event with its payload already written as JSON; a failed emission is the sink's business.
using SignalEventSink = std::function<void(std::string_view event, std::string_view payload_json)>;
// The monotonic clock; tests drive time through it. Empty: the steady clock.
using DecoderClock = std::function<std::chrono::steady_clock::time_point()>;

}  // namespace zuv
