// RTTY stations in the simulator's I/Q stream: each station keys its own text in a loop at 45.45
// baud with a 170 Hz shift, its mark on a fixed RF frequency (space 170 Hz below), phase
// continuous, at a level in dB below full scale. The stream is the complex baseband around the
// radio's DDS frequency, so a station moves in the stream when the DDS moves, and one outside the
// stream's band (beyond ±rate/2) is not heard at all. Optional white noise under them.
#pragma once

#include <complex>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tcisim {

struct IqStationSpec {
  uint64_t mark_hz = 0;   // RF of the mark tone
  double level_db = -20;  // dB below full scale (amplitude of I and Q)
  std::string text;       // keyed again and again, a line end after each pass
};

// "RF:LEVEL:TEXT" (for example "7035000:-20:CQ TEST DE K1AR K1AR K"); none when malformed.
std::optional<IqStationSpec> parse_iq_station(const std::string& arg);

class IqRtty {
 public:
  void add(const IqStationSpec& spec);
  void clear();
  void set_noise_db(std::optional<double> db) { noise_db_ = db; }
  bool active() const { return !stations_.empty() || noise_db_.has_value(); }
  // n interleaved (I, Q) pairs at `rate` around `dds_hz`.
  void fill(std::vector<float>& iq, uint32_t n, uint32_t rate, uint64_t dds_hz);

 private:
  struct Station {
    IqStationSpec spec;
    std::vector<uint8_t> bits;    // the keyed pattern, 1 = mark; half-bit units
    std::size_t at = 0;           // current half bit
    double in_half_bit = 0;       // samples already spent in it
    std::complex<double> phasor{1.0, 0.0};
  };
  std::vector<Station> stations_;
  std::optional<double> noise_db_;
  std::mt19937_64 rng_{20240611};
};

}  // namespace tcisim
