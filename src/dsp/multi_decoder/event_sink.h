// How the decoders of signals reach the windows and the clock they read. Kept apart from the
// decoders' own headers so that the radio link's start-up can name them.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zuv {

// An event with its payload already written as JSON; a failed emission is the sink's business.
using SignalEventSink = std::function<void(std::string_view event, std::string_view payload_json)>;
// The monotonic clock; tests drive time through it. Empty: the steady clock.
using DecoderClock = std::function<std::chrono::steady_clock::time_point()>;

// A payload as the windows get it: compact, texts that are not UTF-8 kept writable.
std::string event_payload(const nlohmann::ordered_json& payload);
// Emits through the sink when there is one.
void emit_event(const SignalEventSink& sink, std::string_view event, const std::string& payload_json);

}  // namespace zuv
