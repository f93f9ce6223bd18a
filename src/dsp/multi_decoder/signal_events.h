// What the multi-decoder tells the windows: "signal:spot" for a new or confirmed call on one
// signal, "signal:retract" for a call withdrawn there, "multi:slots" for the number of signals
// being decoded. Payloads are written here, keys in their fixed order.
#pragma once

#include <cstdint>
#include <string>

#include "dsp/multi_decoder/multi_decoder.h"

namespace zuv {

struct SignalSpot {
  float audio_hz = 0.0f;  // the mark tone, as `mark_hz`
  float mark_hz = 0.0f;
  float space_hz = 0.0f;
  std::string call;
  uint64_t timestamp_ms = 0;
  bool sure = false;
  std::string heard_as;
};

struct SignalRetract {
  float audio_hz = 0.0f;
  std::string call;
};

std::string signal_spot_json(const SignalSpot& spot);
std::string signal_retract_json(const SignalRetract& retract);

// Milliseconds since the Unix epoch by the system clock; 0 while the clock lies before it.
uint64_t wall_clock_ms();

// Builds the spot with the wall-clock time and emits "signal:spot".
void emit_signal_spot(const SignalEventSink& app, float mark_hz, float space_hz, const std::string& call, bool sure,
                      const std::string& heard_as);
void emit_signal_retract(const SignalEventSink& app, float audio_hz, const std::string& call);
void emit_multi_slots(const SignalEventSink& app, std::size_t count);

}  // namespace zuv
