// Stream frames, WAV files, time stamps and output lines of the simulator.
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>

#include "sim.h"

namespace tcisim {

namespace {

// Writes the lowest byte first whatever the machine's byte order: 48000 becomes 80 BB 00 00. The
// caller makes sure that four bytes exist at the position.
void put32(std::vector<uint8_t>& v, std::size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

// Each byte is widened before the shift; a plain int could not hold a top byte of 0x80 or more
// shifted by 24.
uint32_t get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A steady clock, so changes of the system time do not disturb the stamps.
const auto kStart = std::chrono::steady_clock::now();

}  // namespace

// Builds a 64-byte header of little-endian words followed by 32-bit floats. The values count
// covers all channels together: 1024 samples in two channels are 2048 values and 8256 bytes.
// Header words not set here stay zero, and with null samples the payload is zeros.
std::vector<uint8_t> make_frame(uint32_t type, uint32_t rate, uint32_t format, uint32_t channels, uint32_t counter,
                                const float* samples, std::size_t values) {
  std::vector<uint8_t> f(64 + 4 * values, 0);
  put32(f, 0, 0);
  put32(f, 4, rate);
  put32(f, 8, format);
  put32(f, 20, static_cast<uint32_t>(values));
  put32(f, 24, type);
  put32(f, 28, channels);
  put32(f, 32, counter);
  if (samples) {
    for (std::size_t i = 0; i < values; ++i) {
      uint32_t bits;
      // Copies the bit pattern of the float, not its numeric value, so that put32 can fix the byte
      // order.
      std::memcpy(&bits, &samples[i], 4);
      put32(f, 64 + 4 * i, bits);
    }
  }
  return f;
}

// Fills only the words that are wholly present and leaves the others zero. From 30 bytes it reads
// words 0 to 6.
FrameHead read_head(const uint8_t* data, std::size_t size) {
  FrameHead h;
  for (std::size_t i = 0; i < 16 && 4 * i + 4 <= size; ++i) h.w[i] = get32(data + 4 * i);
  return h;
}

// Walks the chunks of the file until the first data chunk and returns its channels averaged to
// mono. The sample rate is neither checked nor converted.
std::optional<std::vector<float>> read_wav_mono(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path;
    return std::nullopt;
  }
  std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (d.size() < 12 || std::memcmp(d.data(), "RIFF", 4) != 0 || std::memcmp(d.data() + 8, "WAVE", 4) != 0) {
    error = "not a WAV file";
    return std::nullopt;
  }
  uint16_t fmt = 0, channels = 0, bits = 0;
  std::size_t pos = 12;
  while (pos + 8 <= d.size()) {
    const uint32_t len = get32(d.data() + pos + 4);
    const uint8_t* body = d.data() + pos + 8;
    // A chunk may claim more bytes than the file has, so reading is limited to those really there.
    const std::size_t avail = std::min<std::size_t>(len, d.size() - pos - 8);
    if (std::memcmp(d.data() + pos, "fmt ", 4) == 0 && avail >= 16) {
      fmt = uint16_t(body[0] | body[1] << 8);
      channels = uint16_t(body[2] | body[3] << 8);
      bits = uint16_t(body[14] | body[15] << 8);
      // The extensible format keeps its real format code in the first two bytes of the sub-format
      // field.
      if (fmt == 0xFFFE && avail >= 26) fmt = uint16_t(body[24] | body[25] << 8);
    } else if (std::memcmp(d.data() + pos, "data", 4) == 0) {
      // Also rejects a data chunk that comes before any format chunk, as channels is then still
      // zero. This protects the division by the frame size below.
      if (channels == 0 || !((fmt == 1 && bits == 16) || (fmt == 3 && bits == 32))) {
        error = "only 16-bit PCM or 32-bit float WAV files";
        return std::nullopt;
      }
      const std::size_t frame = channels * (bits / 8);
      // An incomplete last frame is dropped: 10 bytes of 16-bit stereo give two frames of 4 bytes.
      const std::size_t n = avail / frame;
      std::vector<float> out(n);
      for (std::size_t i = 0; i < n; ++i) {
        float sum = 0;
        for (std::size_t c = 0; c < channels; ++c) {
          const uint8_t* p = body + i * frame + c * (bits / 8);
          if (fmt == 1) {
            // Scales to the range from -1 up to just below 1: -32768 becomes -1.0 and 16384
            // becomes 0.5.
            sum += static_cast<float>(static_cast<int16_t>(p[0] | p[1] << 8)) / 32768.0f;
          } else {
            float v;
            std::memcpy(&v, p, 4);
            sum += v;
          }
        }
        out[i] = sum / channels;
      }
      return out;
    }
    // Chunks are padded to an even length that the length field leaves out, so a length of 5
    // advances by 14.
    pos += 8 + len + (len & 1);
  }
  error = "no audio in WAV file";
  return std::nullopt;
}

// Writes the header with both size fields at zero; patch_sizes() fills them in as audio arrives.
bool WavWriter::open(const std::string& path) {
  f_ = std::fopen(path.c_str(), "wb");
  if (!f_) return false;
  uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                   3,   0,   1,   0,   0x80, 0xBB, 0, 0, 0, 0xEE, 2, 0, 4, 0, 32, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
  std::fwrite(h, 1, sizeof h, f_);
  std::fflush(f_);
  return true;
}

void WavWriter::append(const float* s, std::size_t n) {
  if (!f_ || n == 0) return;
  std::fwrite(s, 4, n, f_);
  samples_ += n;
  // Updating the header after each block keeps the file readable even if the process is ended
  // abruptly.
  patch_sizes();
}

void WavWriter::patch_sizes() {
  const uint64_t data = std::min<uint64_t>(samples_ * 4, 0xFFFFFFF0u);
  // The RIFF size counts everything after its own field, so 1024 samples give 4096 data bytes and
  // 4132 here.
  const uint32_t riff = static_cast<uint32_t>(36 + data);
  const uint32_t d32 = static_cast<uint32_t>(data);
  const long end = std::ftell(f_);
  std::fseek(f_, 4, SEEK_SET);
  std::fwrite(&riff, 4, 1, f_);
  std::fseek(f_, 40, SEEK_SET);
  std::fwrite(&d32, 4, 1, f_);
  // Returns to the end, or the next append would overwrite the first samples.
  std::fseek(f_, end, SEEK_SET);
  std::fflush(f_);
}

// Closing is enough, since each append has already brought the sizes up to date.
WavWriter::~WavWriter() {
  if (f_) std::fclose(f_);
}

double now_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - kStart).count();
}

// The lock keeps lines whole if several threads write, and the flush lets a program reading
// through a pipe see each line at once.
void say(const std::string& line) {
  static std::mutex m;
  std::lock_guard l(m);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace tcisim
