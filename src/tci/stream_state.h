// What one connection keeps about the radio's binary streams, and the dispatch of one binary
// message: lost receive-audio packets, frames-per-second reports, receive audio to the recorder
// and the receive chain, I/Q to the recorder and the skimmer, transmit-audio requests answered.
// Holds no socket: the connection task does the writes this returns.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "tci/client.h"

namespace zuv {

struct TciLossCounter {
  bool known = false;
  uint32_t last = 0;
  uint64_t lost_total = 0;
  std::optional<TciClock::time_point> last_report;
  // Counts the gap before counter c; true when a "packets lost" warning is due now.
  bool on_counter(uint32_t c, TciClock::time_point now);
};

struct TciStreamStats {
  struct Window {
    TciClock::time_point start;
    uint32_t count = 0;
  };
  std::map<uint32_t, Window> windows;
  // The frames-per-second figure when this frame closes its type's half-second window.
  std::optional<float> on_frame(uint32_t type, TciClock::time_point now);
};

struct TciBinaryOutcome {
  std::optional<std::vector<uint8_t>> tx_audio;  // send at once on the connection
  bool send_iq_stop = false;                     // send "iq_stop:0;" directly
};

class TciStreamState {
 public:
  explicit TciStreamState(TciClient& client);
  TciBinaryOutcome on_binary(std::span<const uint8_t> message, TciClock::time_point now = TciClock::now());
  const TciLossCounter& loss() const { return loss_; }

 private:
  void stats(const TciStreamInfo& info, TciClock::time_point now);
  TciClient& client_;
  TciLossCounter loss_;
  TciStreamStats stats_;
  std::unique_ptr<RxChainSession> rx_chain_;
  bool rx_chain_made_ = false;
  std::vector<float> iq_;  // one I/Q frame as floats, reused
};

}  // namespace zuv
