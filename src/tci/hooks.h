// Where the connection task hands radio streams to the rest of the program: the receive chain,
// the recorder and the skimmer. Each hook is empty until its area fills it at start-up; an empty
// hook does nothing (no recording runs, no skimmer segment exists, the audio is not decoded).
// Hooks are set once before the first connection and only read afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace zuv {

// Per-connection receive processing: created fresh for every connection, fed every processed
// receive-audio frame (mono, sample rate) in arrival order, dropped when the connection ends.
struct RxChainSession {
  virtual ~RxChainSession() = default;
  virtual void process(std::span<const float> mono, uint32_t rate) = 0;
};

class TciClient;

struct TciStreamHooks {
  std::function<std::unique_ptr<RxChainSession>(TciClient&)> make_rx_chain;
  std::function<bool()> recorder_is_active;
  std::function<void(uint32_t rate, std::span<const float> mono)> recorder_push_audio;
  std::function<void(uint32_t rate, std::span<const float> iq)> recorder_push_iq;
  // The I/Q rate of the current skimmer segment, absent while no segment exists.
  std::function<std::optional<uint32_t>()> iq_segment_rate;
  // Must not wait: a full skimmer queue drops the block on its side.
  std::function<void(uint32_t rate, uint64_t dds_hz, std::span<const float> iq)> skimmer_push_iq;
};

}  // namespace zuv
