// The live transmission as the radio link sees it: something that yields transmit audio on demand,
// takes more text while its tail has not begun, and can be told to finish after what is queued.
// The transmit modulator is reached through this face, so the link does not depend on how the
// audio is made (and tests can hand the frame builder a simple source).
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace zuv {

struct TxLiveSource {
  virtual ~TxLiveSource() = default;
  // Appends exactly `count` full-scale samples at 48000 Hz to `out` (silence once done).
  virtual void fill(std::size_t count, std::vector<float>& out) = 0;
  // Adds text to the transmission; false (nothing changed) once the tail has started or it is done.
  virtual bool append_text(std::string_view text) = 0;
  // No more idle characters: the transmission ends once its queued bits have been sent.
  virtual void set_finishing() = 0;
};

}  // namespace zuv
