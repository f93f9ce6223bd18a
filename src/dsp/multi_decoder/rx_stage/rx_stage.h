// The multi-decoder as a stage of the receive chain: one per radio connection, built on the
// chain's first frame with the connection's sample rate and the radio link's call store.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "dsp/multi_decoder/event_sink.h"
#include "dsp/rx_chain/rx_chain.h"

namespace zuv {

class TciClient;
struct MultiDecoder;

std::unique_ptr<RxMultiDecoder> multi_decoder_stage(MultiDecoder decoder);

// The value for `RxChainHookConfig::make_multi_decoder`; events go to `emit`.
std::function<std::unique_ptr<RxMultiDecoder>(TciClient&, uint32_t)> multi_decoder_rx_factory(SignalEventSink emit);

}  // namespace zuv
