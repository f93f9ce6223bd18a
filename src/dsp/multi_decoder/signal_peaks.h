// The RTTY signal search: in an averaged dB spectrum, tones that stand 7 dB above a local noise
// floor (the 30th percentile of 300 Hz blocks), paired at the 170 Hz shift and chosen greedily
// by score so that no two chosen pairs have tones closer than 60 Hz. A pure function, shared by
// the multi-decoder (audio spectrum) and the band skimmer (I/Q spectrum).
#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace zuv {

// One accepted signal: (mark_hz, space_hz), tones at bin centres.
using TonePairHz = std::pair<float, float>;

// upper: the mark is the higher tone of a pair (else the lower one). Bins from lo_hz up to
// hi_hz are scanned for peaks; at most `max` pairs come back, in acceptance order.
std::vector<TonePairHz> find_signal_peaks(std::span<const float> spectrum, float bin_hz, bool upper, float lo_hz,
                                          float hi_hz, std::size_t max);

}  // namespace zuv
