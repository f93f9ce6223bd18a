// Mono WAV files for the harness and the tests: 32-bit float out; 16-bit PCM or 32-bit float in.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace rttyq {

// The writer emits a fixed 44-byte header followed by the raw samples, while the reader walks the
// chunks of a file and converts its first channel to float. Numbers are copied in the host's byte
// order, which matches WAV on little-endian machines. Failures come back as false or an empty
// optional, not as exceptions thrown here.
inline bool write_wav_float(const std::string& path, const std::vector<float>& x, uint32_t rate) {
  std::ofstream f(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  const uint32_t data = static_cast<uint32_t>(x.size() * 4);
  f.write("RIFF", 4);
  // The RIFF size leaves out its own 8-byte prefix: 44 + data - 8.
  u32(36 + data);
  f.write("WAVEfmt ", 8);
  u32(16);
  u16(3);  // IEEE float
  u16(1);
  u32(rate);
  u32(rate * 4);
  u16(4);
  u16(32);
  f.write("data", 4);
  u32(data);
  f.write(reinterpret_cast<const char*>(x.data()), static_cast<std::streamsize>(data));
  return static_cast<bool>(f);
}

struct Wav {
  uint32_t rate = 0;
  std::vector<float> samples;  // first channel
};

inline std::optional<Wav> read_wav(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // A file that cannot be opened yields no bytes and is rejected here too.
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
    return std::nullopt;
  auto rd32 = [&](size_t at) { uint32_t v; std::memcpy(&v, b.data() + at, 4); return v; };
  auto rd16 = [&](size_t at) { uint16_t v; std::memcpy(&v, b.data() + at, 2); return v; };
  uint16_t format = 0, channels = 0, bits = 0;
  Wav w;
  size_t at = 12;
  while (at + 8 <= b.size()) {
    const uint32_t len = rd32(at + 4);
    const size_t body = at + 8;
    // Only the data chunk may claim more bytes than the file holds; its end is clamped below, so a
    // truncated recording still loads.
    if (body + len > b.size() && std::memcmp(b.data() + at, "data", 4) != 0) return std::nullopt;
    if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && len >= 16) {
      format = rd16(body);
      channels = rd16(body + 2);
      w.rate = rd32(body + 4);
      bits = rd16(body + 14);
      // In the extensible format the real code is in the first two bytes of the subformat field,
      // 24 bytes into the chunk.
      if (format == 0xFFFE && len >= 26) format = rd16(body + 24);
    } else if (std::memcmp(b.data() + at, "data", 4) == 0) {
      if (channels == 0) return std::nullopt;
      const size_t end = std::min(b.size(), body + len);
      const size_t frame = channels * (bits / 8u);
      // A zero frame size would keep the loop below from advancing.
      if (frame == 0) return std::nullopt;
      for (size_t p = body; p + frame <= end; p += frame) {
        if (format == 3 && bits == 32) {
          float v;
          std::memcpy(&v, b.data() + p, 4);
          w.samples.push_back(v);
        } else if (format == 1 && bits == 16) {
          int16_t v;
          std::memcpy(&v, b.data() + p, 2);
          w.samples.push_back(static_cast<float>(v) / 32768.0f);
        } else {
          return std::nullopt;
        }
      }
      return w;
    }
    // Chunks are padded to even length: a 5-byte body takes up 6.
    at = body + len + (len & 1);
  }
  return std::nullopt;
}

}  // namespace rttyq
