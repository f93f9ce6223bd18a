// The receive chain as the radio link's per-connection hook: a fresh chain for every connection,
// fed each receive-audio frame, muted through the client's transmit gate.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "dsp/rx_chain/rx_chain.h"
#include "tci/hooks.h"

namespace zuv {

class TciClient;

// Sample rates the chain accepts from the radio; frames outside are skipped, since the stages
// size their buffers by the rate.
inline constexpr uint32_t kRxChainMinRate = 8000;
inline constexpr uint32_t kRxChainMaxRate = 192000;

struct RxChainHookConfig {
  // Events with their payload already written as JSON. Empty: the client's own event sink.
  std::function<void(std::string_view event, std::string_view payload_json)> emit;
  // A frame's events in one call (see RxChainServices::emit_together); used only with `emit`.
  std::function<void(std::span<const RxChainEvent> events)> emit_together;
  // Whether a window takes the event now (see RxChainServices::wanted); empty: always.
  std::function<bool(std::string_view event)> wanted;
  // The multi-decoder of one connection (it takes the client's event sink and call store);
  // empty until that area exists.
  std::function<std::unique_ptr<RxMultiDecoder>(TciClient& client, uint32_t rate)> make_multi_decoder;
  // Decoded text to a running recording (0 STANDARD, 1 DX); empty until the recorder exists.
  std::function<void(uint8_t decoder, std::string_view text)> recorder_push_text;
};

// The value for `TciStreamHooks::make_rx_chain`.
std::function<std::unique_ptr<RxChainSession>(TciClient&)> rx_chain_hook(RxChainHookConfig config = {});

}  // namespace zuv
