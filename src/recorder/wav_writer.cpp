/*
 * Writes float samples into a WAV file whose sizes are settled last. create puts down a header
 * with a data size of 0, append converts and writes whole frames up to a fixed limit, and complete
 * measures what reached the file, trims it and patches the two size fields. frames_ counts what
 * append accepted, not what was stored, so complete goes by the file's own length.
 */
#include "recorder/wav_writer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace zuv {

static_assert(std::endian::native == std::endian::little, "WAV files are written in the machine's byte order");

namespace {

uint32_t frame_bytes(WavLayout l) { return l == WavLayout::pcm16_mono ? 2 : 8; }

void put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// The header with the given data size (0 at creation).
std::vector<uint8_t> header(WavLayout layout, uint32_t rate, uint32_t data_bytes) {
  // The RIFF size leaves out the first 8 bytes of the file: with 1000 data bytes a PCM header says
  // 36 + 1000. In both layouts the data size is the header's last four bytes, which complete
  // relies on.
  const uint32_t head = wav_header_bytes(layout);
  std::vector<uint8_t> h(head, 0);
  std::memcpy(h.data(), "RIFF", 4);
  put32(&h[4], head - 8 + data_bytes);
  std::memcpy(&h[8], "WAVEfmt ", 8);
  if (layout == WavLayout::pcm16_mono) {
    put32(&h[16], 16);
    put16(&h[20], 1);          // PCM
    put16(&h[22], 1);          // channels
    put32(&h[24], rate);
    put32(&h[28], rate * 2);   // byte rate
    put16(&h[32], 2);          // block align
    put16(&h[34], 16);         // bits
    std::memcpy(&h[36], "data", 4);
    put32(&h[40], data_bytes);
  } else {
    static constexpr uint8_t kIeeeFloat[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                               0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    put32(&h[16], 40);
    put16(&h[20], 0xFFFE);     // extensible
    put16(&h[22], 2);
    put32(&h[24], rate);
    put32(&h[28], rate * 8);
    put16(&h[32], 8);
    put16(&h[34], 32);
    put16(&h[36], 22);         // extension size
    put16(&h[38], 32);         // valid bits
    put32(&h[40], 3);          // front left, front right
    std::memcpy(&h[44], kIeeeFloat, 16);
    std::memcpy(&h[60], "data", 4);
    put32(&h[64], data_bytes);
  }
  return h;
}

}  // namespace

uint32_t wav_header_bytes(WavLayout layout) { return layout == WavLayout::pcm16_mono ? 44 : 68; }

uint64_t wav_max_data_bytes(WavLayout layout) {
  // For PCM this leaves 4294967295 - 36 = 4294967259 bytes, cut to 4294967258 so that no frame is
  // split.
  const uint64_t room = 0xFFFFFFFFull - (wav_header_bytes(layout) - 8);
  return room / frame_bytes(layout) * frame_bytes(layout);
}

int16_t wav_pcm16(float sample) {
  // NaN must go first: clamp would let it through, and converting it to an integer is undefined.
  if (std::isnan(sample)) return 0;
  const float v = std::clamp(sample, -1.0f, 1.0f) * 32767.0f;
  return static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
}

Result<WavWriter> WavWriter::create(const std::filesystem::path& path, WavLayout layout, uint32_t rate,
                                    uint64_t max_data_bytes) {
  auto file = RecFile::create(path);
  if (!file) return Err{file.error()};
  WavWriter w;
  w.file_ = std::move(file).value();
  w.layout_ = layout;
  const uint64_t cap = wav_max_data_bytes(layout);
  // A limit is rounded down to whole frames and can't pass the header's own: 1001 bytes of PCM
  // become 1000.
  w.max_data_ = max_data_bytes == 0 ? cap : std::min(cap, max_data_bytes / frame_bytes(layout) * frame_bytes(layout));
  const auto h = header(layout, rate, 0);
  w.file_.write(h.data(), h.size());
  return w;
}

uint64_t WavWriter::append(std::span<const float> values) {
  const uint64_t per_frame = layout_ == WavLayout::pcm16_mono ? 1 : 2;
  uint64_t frames = values.size() / per_frame;
  const uint64_t room = (max_data_ - frames_ * frame_bytes(layout_)) / frame_bytes(layout_);
  // Data that exactly fills the room also sets full_, without waiting for a refused frame. The
  // subtraction above can't wrap, because frames_ never grows past the limit.
  if (frames >= room) {
    frames = room;
    full_ = true;
  }
  if (layout_ == WavLayout::float32_iq) {
    file_.write(values.data(), frames * 8);
  } else {
    int16_t chunk[1024];
    for (uint64_t i = 0; i < frames;) {
      const uint64_t n = std::min<uint64_t>(std::size(chunk), frames - i);
      for (uint64_t k = 0; k < n; ++k) chunk[k] = wav_pcm16(values[i + k]);
      file_.write(chunk, n * 2);
      i += n;
    }
  }
  frames_ += frames;
  return frames;
}

bool WavWriter::complete() {
  if (!file_.is_open()) return false;
  (void)file_.flush();
  const uint64_t head = wav_header_bytes(layout_);
  // What really reached the file, in whole frames: a write that failed half way leaves no part.
  const uint64_t data_on_disk = file_.on_disk() > head ? file_.on_disk() - head : 0;
  // A PCM file of 1045 bytes holds 1001 after its header; data becomes 1000 and the file is cut to
  // 1044.
  const uint64_t data = std::min(data_on_disk / frame_bytes(layout_) * frame_bytes(layout_), max_data_);
  bool ok = true;
  if (file_.on_disk() > head + data) ok = file_.truncate(head + data) && ok;
  if (file_.on_disk() >= head) {
    // The rate of 0 never reaches the file, since only the two size fields are copied out of this
    // header.
    const auto h = header(layout_, 0, static_cast<uint32_t>(data));
    ok = file_.write_at(4, &h[4], 4) && ok;
    ok = file_.write_at(head - 4, &h[head - 4], 4) && ok;
  }
  // sync stands before `ok` so that it runs even after an earlier step failed.
  ok = file_.sync() && ok;
  file_.close();
  return ok;
}

}  // namespace zuv
