// Reads a RIFF WAVE file of one channel at 48000 Hz, 16-bit PCM or 32-bit float, as floats.
#pragma once

#include <string>
#include <vector>

#include "common/result.h"

namespace zuv {

struct WavAudio {
  int rate = 0;
  int channels = 0;
  std::vector<float> samples;
};

// Any layout this tool cannot encode is refused with a clear text.
Result<WavAudio> read_wav_mono48k(const std::string& path);

}  // namespace zuv
