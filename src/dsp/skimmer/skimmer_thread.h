// The skimmer thread and the I/Q hand-off to it. The radio link hands every I/Q block to
// `skimmer_push_iq` while a segment is set; the call never waits (a full channel of 256 blocks
// drops the block, with a warning at most every 10 s). The thread owns the one `Skimmer`, builds it
// on the first usable block of a segment, rebuilds it whenever the stream's rate or centre or the
// segment's edges change, drops it when the segment is cleared, and sends its events to the
// windows as "skimmer:spot", "skimmer:retract" and "skimmer:slots".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "dsp/multi_decoder/multi_decoder.h"
#include "dsp/skimmer/iq_handoff.h"
#include "dsp/skimmer/iq_segment.h"
#include "dsp/skimmer/skimmer.h"
#include "tci/hooks.h"

namespace zuv {

struct SkimmerSpot {
  double rf_hz = 0.0;
  std::string call;
  bool sure = false;
  std::string heard_as;
  uint64_t timestamp_ms = 0;
};

struct SkimmerRetract {
  double rf_hz = 0.0;
  std::string call;
};

std::string skimmer_spot_json(const SkimmerSpot& spot);
std::string skimmer_retract_json(const SkimmerRetract& retract);

// The engine's events as the windows' events (a spot takes the wall-clock time here).
void skimmer_emit(const SignalEventSink& emit, const SkimmerEvent& event);

struct SkimmerThreadConfig {
  SignalEventSink emit;
  std::shared_ptr<ScpStore> scp;
  std::function<std::optional<IqSegment>()> segment = iq_segment_get;
  DecoderClock clock;  // empty: the steady clock
};

// The thread's loop on the receiving end of a hand-off; returns once every sender is gone.
void skimmer_thread_main(SkimmerThreadConfig config, IqHandoff& rx);

// Once per process: the hand-off channel and the thread named "skimmer", never joined. Later calls
// do nothing. A thread that cannot be started leaves every block dropped silently.
void skimmer_thread_start(SignalEventSink emit, std::shared_ptr<ScpStore> scp);

// Never waits. Dropped silently before `skimmer_thread_start`.
void skimmer_push_iq(uint32_t rate, uint64_t centre_hz, std::span<const float> samples);

// The radio link's side: the segment's I/Q rate for the ready sequence and the hand-off of I/Q.
void skimmer_link_hooks(TciStreamHooks& hooks);

// The hand-off itself, for a given channel and warning limiter.
void skimmer_hand_off(IqHandoff& tx, DropWarningLimiter& limiter, uint32_t rate, uint64_t centre_hz,
                      std::span<const float> samples,
                      std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

}  // namespace zuv
