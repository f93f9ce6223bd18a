/*
 * Holds the one segment shared by the whole process behind a mutex and derives its stream rate
 * from its width. Setting and reading both work with copies, so callers hold no reference into the
 * shared value.
 */
#include "dsp/skimmer/iq_segment.h"

#include <algorithm>
#include <mutex>

#include <nlohmann/json.hpp>

namespace zuv {
namespace {

std::mutex segment_lock;
std::optional<IqSegment> IQ_SEGMENT;

}  // namespace

uint32_t iq_segment_rate_for(uint64_t span_hz) {
  // A span may fill 84 percent of the rate: 40320 Hz still fits 48000, 40321 needs 96000. Wider
  // spans than 192000 can carry are not refused here.
  if (span_hz < 40321) return 48000;
  if (span_hz < 80641) return 96000;
  return 192000;
}

std::optional<IqSegment> iq_segment_set(std::optional<std::pair<uint64_t, uint64_t>> edges) {
  std::optional<IqSegment> value;
  if (edges) {
    const uint64_t lo = std::min(edges->first, edges->second);
    const uint64_t hi = std::max(edges->first, edges->second);
    value = IqSegment{lo, hi, iq_segment_rate_for(hi - lo)};
  }
  std::lock_guard hold(segment_lock);
  IQ_SEGMENT = value;
  return value;
}

std::optional<IqSegment> iq_segment_get() {
  std::lock_guard hold(segment_lock);
  return IQ_SEGMENT;
}

std::string iq_segment_json(const IqSegment& s) {
  nlohmann::ordered_json j;
  j["lo_hz"] = s.lo_hz;
  j["hi_hz"] = s.hi_hz;
  j["rate"] = s.rate;
  return j.dump();
}

}  // namespace zuv
