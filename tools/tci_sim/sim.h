// The TCI radio simulator: a WebSocket server on loopback that behaves like a TCI radio. It is
// written apart from the program's own radio link (nothing shared, not even the frame layout
// code), so that a mistake in one cannot hide in the other.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tcisim {

struct Options {
  std::string host = "127.0.0.1";
  uint16_t port = 0;
  bool generic = false;            // generic TCI server instead of ExpertSDR
  std::string protocol;            // "name,version" sent in "protocol:…;"
  std::string rx_wav;              // receive audio source (silence when empty)
  std::string tx_wav;              // where transmit audio received from the program goes
  bool loopback = false;           // transmit audio comes back as receive audio
  std::string log_path;            // every received text with a time stamp
  uint32_t frame_samples = 1024;   // receive-audio samples per frame and channel
  uint32_t iq_frame_samples = 2048;
  bool send_ready = true;
  bool quiet = false;              // no per-text lines on standard output
  std::string tls_cert, tls_key;   // PEM files: serve wss instead of ws
  bool exit_on_eof = false;        // end when standard input closes (the controlling test is gone)
  std::vector<std::string> iq_stations;  // "RF:LEVEL_DB:TEXT": RTTY stations in the I/Q stream
  std::optional<double> iq_noise_db;     // white noise in the I/Q stream, dB below full scale
};

// The radio as the simulator keeps it; texts from the program change it and it answers.
struct RadioState {
  uint64_t vfo = 7040000;
  uint64_t vfo_b = 7045000;
  uint64_t dds = 7050000;
  std::string mode = "digl";
  bool trx = false;
  int32_t filter_lo = 1500;
  int32_t filter_hi = 2700;
  std::string agc_mode = "normal";
  std::string agc_gain = "0";
  std::string digl_offset = "2210";
  std::string digu_offset = "1500";
  bool tx_enable = true;
  uint32_t audio_rate = 48000;
  uint32_t audio_channels = 1;     // 2 for a generic server, which keeps its own format
  std::string audio_type = "float32";
  uint32_t iq_rate = 48000;
  bool audio_on = false;
  bool iq_on = false;
  std::map<std::string, std::string> spots;  // call -> the rest of its SPOT text
};

// What handling one text from the program asks the connection to do.
struct TextOutcome {
  std::vector<std::string> replies;  // texts to send back, in order
  bool audio_changed = false;
  bool iq_changed = false;
  bool trx_changed = false;
};

TextOutcome handle_text(RadioState& radio, bool generic, const std::string& command);
std::vector<std::string> startup_report(const RadioState& radio, const Options& opt);

// Stream frames as the simulator writes and reads them.
enum : uint32_t { kIq = 0, kRxAudio = 1, kTxAudio = 2, kTxChrono = 3 };
std::vector<uint8_t> make_frame(uint32_t type, uint32_t rate, uint32_t format, uint32_t channels,
                                uint32_t counter, const float* samples, std::size_t values);
struct FrameHead {
  uint32_t w[16] = {};
};
FrameHead read_head(const uint8_t* data, std::size_t size);

// WAV files: receive audio in, transmit audio out (32-bit float mono at 48000 Hz).
std::optional<std::vector<float>> read_wav_mono(const std::string& path, std::string& error);
class WavWriter {
 public:
  bool open(const std::string& path);
  void append(const float* samples, std::size_t n);
  ~WavWriter();

 private:
  void patch_sizes();
  std::FILE* f_ = nullptr;
  uint64_t samples_ = 0;
};

double now_ms();  // since the simulator started
void say(const std::string& line);  // one line on standard output, flushed

}  // namespace tcisim
