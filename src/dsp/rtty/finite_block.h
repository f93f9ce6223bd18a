// Radio audio is outside input: a sample that is not a finite number would stay in every filter
// and tracker of a decoder for good, and so would the infinity that squaring an enormous one
// gives (the input level, the tone energies). Audio lies within ±1; a value beyond a million is
// not audio but a damaged frame. Decoders read such samples as silence.
#pragma once

#include <cmath>
#include <span>
#include <vector>

namespace zuv {

inline constexpr float kMaxAudioSample = 1e6f;

// The block itself when every sample is usable (one vectorisable pass), else a copy in
// `scratch` with the bad samples set to 0.
inline std::span<const float> finite_block(std::span<const float> block, std::vector<float>& scratch) {
  bool bad = false;
  for (float x : block) bad |= !(std::fabs(x) <= kMaxAudioSample);
  if (!bad) return block;
  scratch.assign(block.begin(), block.end());
  for (float& x : scratch)
    if (!(std::fabs(x) <= kMaxAudioSample)) x = 0.0f;
  return scratch;
}

}  // namespace zuv
