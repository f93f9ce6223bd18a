// Sample queue, blocks of 18 subband slots, granules in pairs, and the buffered output.
#include "mp3enc/mp3_encoder.h"

#include <algorithm>
#include <cstring>

#include "mp3enc/frame.h"

namespace zuv {
namespace {

using namespace mp3enc;

// Writes out the buffer. What the file did not take stays buffered, so a write that fails half
// way (a disk that fills up) never leaves part of a frame between whole ones.
bool flush_buffer(Mp3Encoder& enc) {
  if (enc.out.empty()) return true;
  if (!enc.file) {
    enc.out.clear();
    return true;
  }
  const std::size_t written = std::fwrite(enc.out.data(), 1, enc.out.size(), enc.file.get());
  enc.out.erase(enc.out.begin(), enc.out.begin() + static_cast<std::ptrdiff_t>(written));
  return enc.out.empty();
}

// A frame that finds the buffer full and cannot make room is lost (disk full, file gone); the
// recording goes on with the next frame.
void emit_frame(Mp3Encoder& enc, const Mp3Frame& frame) {
  ++enc.frames;
  if (enc.out.size() + frame.size() > kMp3WriteBuffer && !flush_buffer(enc)) return;
  enc.out.insert(enc.out.end(), frame.begin(), frame.end());
}

void push_granule(Mp3Encoder& enc, const float* lines) {
  if (!enc.has_pending) {
    std::memcpy(enc.pending.data(), lines, sizeof(float) * kGranuleLines);
    enc.has_pending = true;
    return;
  }
  emit_frame(enc, mp3_write_frame(enc.pending.data(), lines));
  enc.has_pending = false;
}

void complete_block(Mp3Encoder& enc) {
  // Every other subband is spectrally inverted by the filter bank; undo it before the MDCT.
  for (int s = 1; s < kSlots; s += 2)
    for (int sb = 1; sb < kSubbands; sb += 2) enc.block[s][sb] = -enc.block[s][sb];
  if (enc.has_previous) {
    alignas(32) float lines[kGranuleLines];
    mdct_granule(enc.tables, enc.previous, enc.block, lines);
    push_granule(enc, lines);
  }
  enc.previous = enc.block;
  enc.has_previous = true;
  enc.slots = 0;
}

}  // namespace

std::unique_ptr<Mp3Encoder> mp3_encoder_new(Mp3File file) {
  auto enc = std::make_unique<Mp3Encoder>();
  enc->file = std::move(file);
  if (enc->file) std::setvbuf(enc->file.get(), nullptr, _IONBF, 0);  // our buffer is the only one
  enc->out.reserve(kMp3WriteBuffer);
  enc->tables = filterbank_tables_new();
  enc->queue.assign(kMp3StartZeros, 0.0f);
  return enc;
}

void mp3_encode_pcm(Mp3Encoder& enc, std::span<const float> samples) {
  enc.queue.insert(enc.queue.end(), samples.begin(), samples.end());
  std::size_t p = 0;
  while (enc.queue.size() - p >= 512) {
    analysis_step(enc.tables, enc.queue.data() + p, enc.block[enc.slots].data());
    p += 32;
    if (++enc.slots == kSlots) complete_block(enc);
  }
  enc.queue.erase(enc.queue.begin(), enc.queue.begin() + static_cast<std::ptrdiff_t>(p));
}

void mp3_finish(Mp3Encoder& enc) {
  static const std::vector<float> zeros(kMp3FinishZeros, 0.0f);
  mp3_encode_pcm(enc, zeros);
  if (enc.has_pending) {
    static const std::array<float, kGranuleLines> silence{};
    push_granule(enc, silence.data());
  }
  (void)flush_buffer(enc);  // what the file refuses now is lost with the encoder
  if (enc.file) std::fflush(enc.file.get());
}

}  // namespace zuv
