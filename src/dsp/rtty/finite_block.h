// Radio audio is outside input: a sample that is not a finite number would stay in every filter
// and tracker of a decoder for good. Decoders read such samples as silence.
#pragma once

#include <cmath>
#include <span>
#include <vector>

namespace zuv {

// The block itself when every sample is finite (one vectorisable pass), else a copy in
// `scratch` with the bad samples set to 0.
inline std::span<const float> finite_block(std::span<const float> block, std::vector<float>& scratch) {
  bool bad = false;
  for (float x : block) bad |= !(std::fabs(x) <= 3.4028235e38f);
  if (!bad) return block;
  scratch.assign(block.begin(), block.end());
  for (float& x : scratch)
    if (!std::isfinite(x)) x = 0.0f;
  return scratch;
}

}  // namespace zuv
