// A strict, bounded RIFF WAVE reader for the encoder's command-line tool.
#include "wav_reader.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

namespace zuv {
namespace {

// The top byte is widened before the shift, because a value of 0x80 or more moved up 24 bits would
// not fit a signed int.
std::uint32_t le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

constexpr std::size_t kMaxFileBytes = std::size_t{4} << 30;

}  // namespace

// Loads the whole file, then walks its chunks and returns at the first data chunk, so later chunks
// are never looked at.
Result<WavAudio> read_wav_mono48k(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot open " + path);
  in.seekg(0, std::ios::end);
  const auto size = static_cast<std::size_t>(in.tellg());
  // A failed position query gives -1, which turns into a huge unsigned size and is also refused
  // here, before the buffer is allocated.
  if (size > kMaxFileBytes) return fail("file too large: " + path);
  in.seekg(0);
  std::vector<unsigned char> data(size);
  if (!in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(size)))
    return fail("cannot read " + path);
  if (size < 12 || std::memcmp(data.data(), "RIFF", 4) != 0 || std::memcmp(data.data() + 8, "WAVE", 4) != 0)
    return fail("not a RIFF WAVE file: " + path);

  int format = 0, channels = 0, bits = 0;
  std::uint32_t rate = 0;
  bool have_fmt = false;
  std::size_t pos = 12;
  // Eight bytes must remain for a chunk's name and length; this also keeps the subtraction for
  // avail from wrapping.
  while (pos + 8 <= size) {
    const unsigned char* h = data.data() + pos;
    const std::size_t len = le32(h + 4);
    const std::size_t body = pos + 8;
    const std::size_t avail = size - body;
    if (std::memcmp(h, "fmt ", 4) == 0) {
      if (len < 16 || len > avail) return fail("bad fmt chunk");
      format = le16(h + 8);
      channels = le16(h + 10);
      rate = le32(h + 12);
      bits = le16(h + 22);
      // The real tag is in the first two bytes of the sub-format field, 24 bytes into the chunk
      // body, hence the demand for 40 bytes.
      if (format == 0xFFFE && len >= 40) format = le16(h + 8 + 24);  // extensible: sub-format tag
      have_fmt = true;
    } else if (std::memcmp(h, "data", 4) == 0) {
      if (!have_fmt) return fail("data chunk before fmt chunk");
      if (channels != 1) return fail("need one channel, file has " + std::to_string(channels));
      if (rate != 48000) return fail("need 48000 Hz, file has " + std::to_string(rate) + " Hz");
      const std::size_t n = std::min(len, avail);  // a truncated file keeps what it has
      WavAudio a;
      a.rate = static_cast<int>(rate);
      a.channels = channels;
      const unsigned char* p = data.data() + body;
      if (format == 1 && bits == 16) {
        // Division drops an odd last byte. Samples scale to -1.0 up to just below 1.0: -32768
        // gives -1.0 and 16384 gives 0.5.
        a.samples.resize(n / 2);
        for (std::size_t i = 0; i < a.samples.size(); ++i)
          a.samples[i] = static_cast<float>(static_cast<std::int16_t>(le16(p + 2 * i))) / 32768.0f;
      } else if (format == 3 && bits == 32) {
        a.samples.resize(n / 4);
        for (std::size_t i = 0; i < a.samples.size(); ++i) {
          // The four bytes are a float's bit pattern, so they are assembled in order and copied,
          // not converted as a number.
          const std::uint32_t u = le32(p + 4 * i);
          std::memcpy(&a.samples[i], &u, 4);
        }
      } else {
        return fail("need 16-bit PCM or 32-bit float samples");
      }
      return a;
    }
    if (len > avail) break;
    // Chunks start on even offsets, so an odd length has a pad byte after it: a body at 20 with
    // length 5 puts the next header at 26.
    pos = body + len + (len & 1);
  }
  return fail("no data chunk in " + path);
}

}  // namespace zuv
