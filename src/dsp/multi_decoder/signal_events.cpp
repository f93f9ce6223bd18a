/*
 * Turns spots, withdrawals and slot counts into JSON text and hands them to the sink on the
 * caller's thread. The spot and retract emitters fill a struct, serialise it and pass the result
 * to emit_event, which is the one place that calls the sink.
 */
#include "dsp/multi_decoder/signal_events.h"

#include <chrono>

#include <nlohmann/json.hpp>

#include "json/write.h"

namespace zuv {
std::string event_payload(const nlohmann::ordered_json& payload) {
  // The replace handler substitutes invalid UTF-8 bytes; the library's default handler would throw
  // instead.
  return payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void emit_event(const SignalEventSink& sink, std::string_view event, const std::string& payload_json) {
  // Calling an empty std::function would throw, so without a sink the event is dropped.
  if (sink) sink(event, payload_json);
}

std::string signal_spot_json(const SignalSpot& s) {
  // An ordered_json keeps insertion order, so the order of these assignments is the key order in
  // the payload.
  nlohmann::ordered_json j;
  j["audio_hz"] = json::json_float(s.audio_hz);
  j["mark_hz"] = json::json_float(s.mark_hz);
  j["space_hz"] = json::json_float(s.space_hz);
  j["call"] = s.call;
  j["timestamp_ms"] = s.timestamp_ms;
  j["sure"] = s.sure;
  j["heard_as"] = s.heard_as;
  return event_payload(j);
}

std::string signal_retract_json(const SignalRetract& r) {
  nlohmann::ordered_json j;
  j["audio_hz"] = json::json_float(r.audio_hz);
  j["call"] = r.call;
  return event_payload(j);
}

uint64_t wall_clock_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // A negative count cast to unsigned would wrap to a huge time.
  return ms > 0 ? static_cast<uint64_t>(ms) : 0;
}

void emit_signal_spot(const SignalEventSink& app, float mark_hz, float space_hz, const std::string& call, bool sure,
                      const std::string& heard_as) {
  emit_event(app, "signal:spot", signal_spot_json(SignalSpot{mark_hz, mark_hz, space_hz, call, wall_clock_ms(), sure, heard_as}));
}

void emit_signal_retract(const SignalEventSink& app, float audio_hz, const std::string& call) {
  emit_event(app, "signal:retract", signal_retract_json(SignalRetract{audio_hz, call}));
}

void emit_multi_slots(const SignalEventSink& app, std::size_t count) { emit_event(app, "multi:slots", std::to_string(count)); }

}  // namespace zuv
