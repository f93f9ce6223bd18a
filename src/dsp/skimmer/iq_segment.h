// The one current skimmer segment. Present means the skimmer is on: the radio streams I/Q for it
// and the skimmer thread decodes it. Written only by the skimmer commands; read by the skimmer
// thread, the radio link (whether to hand I/Q on, which rate to ask for at "ready") and the
// recorder. Its mutex is held only for the copy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace zuv {

struct IqSegment {
  uint64_t lo_hz = 0;
  uint64_t hi_hz = 0;  // above lo_hz
  uint32_t rate = 0;   // the I/Q rate asked of the radio: 48000, 96000 or 192000
  bool operator==(const IqSegment&) const = default;
};

// The rate whose decoded band (0.84 of it) holds the span: 48000 below 40321 Hz, 96000 below
// 80641 Hz, else 192000.
uint32_t iq_segment_rate_for(uint64_t span_hz);

// With edges (in either order) stores that segment; with nothing clears it. Returns what is stored.
std::optional<IqSegment> iq_segment_set(std::optional<std::pair<uint64_t, uint64_t>> edges);
std::optional<IqSegment> iq_segment_get();

// {"lo_hz":…,"hi_hz":…,"rate":…}
std::string iq_segment_json(const IqSegment& segment);

}  // namespace zuv
