// The commands that turn the skimmer on and off: `skimmer_start` stores the segment, centres the
// radio's receiver on it and asks for the I/Q stream at the segment's rate; `skimmer_stop` clears
// it and stops the stream unless a recording still needs it.
#pragma once

#include <cstdint>

#include <boost/asio/awaitable.hpp>

#include "common/result.h"
#include "dsp/skimmer/iq_segment.h"

namespace zuv {

class TciClient;

// Fails with "skimmer: segment not valid" (nothing stored or sent) or with the first send's error
// (the segment stays stored; the stream starts when the radio is next ready).
boost::asio::awaitable<Result<IqSegment>> skimmer_start(TciClient& client, uint64_t lo_hz, uint64_t hi_hz);

// Never fails.
boost::asio::awaitable<void> skimmer_stop(TciClient& client);

// The middle of the segment in whole hertz, (lo + hi) / 2 rounded down, without overflow.
uint64_t segment_middle(uint64_t lo_hz, uint64_t hi_hz);

}  // namespace zuv
