// mp3enc: the program's own MP3 encoder for recordings of receive audio. MPEG-1 Audio Layer III,
// one channel, 48000 Hz, constant 96 kbit/s: frames of 1152 samples in exactly 288 bytes, no CRC,
// no bit reservoir, long blocks only, loudness by global gain alone, nothing coded above 15 kHz.
// The stream is a plain sequence of frames with no tag before or after it.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <vector>

#include "mp3enc/filterbank.h"

namespace zuv {

struct Mp3FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using Mp3File = std::unique_ptr<std::FILE, Mp3FileCloser>;

inline constexpr std::size_t kMp3WriteBuffer = 8192;
inline constexpr int kMp3StartZeros = 480;
inline constexpr int kMp3FinishZeros = 3360;

struct Mp3Encoder {
  Mp3File file;                    // the recording's file; closed when the encoder is dropped
  std::vector<std::uint8_t> out;   // write buffer, at most kMp3WriteBuffer bytes
  std::vector<float> queue;        // samples not yet consumed, oldest first
  mp3enc::FilterBankTables tables;
  mp3enc::SubbandBlock block{};    // current block, slots [0, slots) filled
  int slots = 0;
  mp3enc::SubbandBlock previous{};
  bool has_previous = false;
  std::array<float, mp3enc::kGranuleLines> pending{};  // a granule waiting for its partner
  bool has_pending = false;
  std::uint64_t frames = 0;        // frames completed, written or lost to a failed write
};

// Builds the tables and the initial state; the encoder takes the file over.
std::unique_ptr<Mp3Encoder> mp3_encoder_new(Mp3File file);

// Queues samples (nominally -1..1, any value accepted) and writes every frame they complete.
// Write errors are dropped: encoding goes on with the next frame.
void mp3_encode_pcm(Mp3Encoder& enc, std::span<const float> samples);

// Completes the stream: 3360 zero samples, a silent partner for a lone granule, then a flush.
void mp3_finish(Mp3Encoder& enc);

}  // namespace zuv
