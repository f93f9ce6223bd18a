// The two WAV layouts of a recording: receive audio as 16-bit PCM, one channel (44-byte header),
// and I/Q as 32-bit IEEE float, two channels in the extensible form (68-byte header). The sizes
// in the header are written when the file is completed; a file whose data would pass what the
// 32-bit sizes can say takes no more data (`full`), so every file stays readable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "common/result.h"
#include "recorder/rec_file.h"

namespace zuv {

enum class WavLayout { pcm16_mono, float32_iq };

// The most data bytes a layout's header can describe: whole frames, RIFF size within 32 bits.
uint64_t wav_max_data_bytes(WavLayout layout);
uint32_t wav_header_bytes(WavLayout layout);

class WavWriter {
 public:
  // Creates the file and writes its header with empty sizes. `max_data_bytes` (whole frames)
  // defaults to what the header can describe.
  static Result<WavWriter> create(const std::filesystem::path& path, WavLayout layout, uint32_t rate,
                                  uint64_t max_data_bytes = 0);

  // Receive audio: each sample clamped to -1..1, times 32767, truncated (NaN gives 0).
  // I/Q: the values as they are, I and Q alternating; an odd last value is left out.
  // Answers the frames taken (fewer once the file is full); write failures show in error().
  uint64_t append(std::span<const float> values);

  // Flushes, cuts a partly written frame off the end, writes both sizes, syncs to the disk.
  bool complete();

  bool full() const { return full_; }
  uint64_t frames() const { return frames_; }
  int error() const { return file_.error(); }
  std::string error_text() const { return file_.error_text(); }
  const RecFile& file() const { return file_; }

 private:
  RecFile file_;
  WavLayout layout_ = WavLayout::pcm16_mono;
  uint64_t max_data_ = 0;
  uint64_t frames_ = 0;
  bool full_ = false;
};

// A receive-audio sample as the 16-bit file stores it.
int16_t wav_pcm16(float sample);

}  // namespace zuv
