#include "iq_rtty.h"

#include <cmath>
#include <string_view>

namespace tcisim {
namespace {

constexpr double kBaud = 45.45;
constexpr double kShift = 170.0;

// ITA2 with the shifts a simple sender inserts; lower case is sent upper case, '\n' as CR LF.
std::vector<uint8_t> ita2(const std::string& text) {
  static constexpr std::string_view kLetters("\0E\nA SIU\rDRJNFCKTZLWHYPQOBG\0MXV\0", 32);
  static constexpr std::string_view kFigures("\0" "3\n- \a87\r$4',!:(5\")2#6019?&\0./;\0", 32);
  std::vector<uint8_t> out;
  bool figs = false;
  for (char c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == '\n') {
      out.push_back(8);
      out.push_back(2);
      continue;
    }
    if (c == ' ') {
      out.push_back(4);
      figs = false;
      continue;
    }
    if (auto l = kLetters.find(c); c != 0 && l != std::string_view::npos) {
      if (figs) out.push_back(31);
      figs = false;
      out.push_back(static_cast<uint8_t>(l));
    } else if (auto f = kFigures.find(c); c != 0 && f != std::string_view::npos) {
      if (!figs) out.push_back(27);
      figs = true;
      out.push_back(static_cast<uint8_t>(f));
    }
  }
  return out;
}

// Half-bit units: start bit 2, five data bits 2 each, stop bits 3 (1.5 bits).
std::vector<uint8_t> keying(const std::string& text) {
  std::vector<uint8_t> half;
  auto put = [&](uint8_t level, int halves) {
    for (int i = 0; i < halves; ++i) half.push_back(level);
  };
  put(1, 2 * 22);  // half a second of idle mark before the first pass
  for (uint8_t code : ita2(text + "\n")) {
    put(0, 2);
    for (int b = 0; b < 5; ++b) put((code >> b) & 1, 2);
    put(1, 3);
  }
  return half;
}

}  // namespace

std::optional<IqStationSpec> parse_iq_station(const std::string& arg) {
  const auto a = arg.find(':');
  const auto b = a == std::string::npos ? a : arg.find(':', a + 1);
  if (b == std::string::npos) return std::nullopt;
  try {
    IqStationSpec s;
    s.mark_hz = std::stoull(arg.substr(0, a));
    s.level_db = std::stod(arg.substr(a + 1, b - a - 1));
    s.text = arg.substr(b + 1);
    if (s.text.empty()) return std::nullopt;
    return s;
  } catch (...) {
    return std::nullopt;
  }
}

void IqRtty::add(const IqStationSpec& spec) {
  Station st;
  st.spec = spec;
  st.bits = keying(spec.text);
  // Stations start at different points of their loops, as on a real band.
  st.at = static_cast<std::size_t>(rng_() % st.bits.size());
  stations_.push_back(std::move(st));
}

void IqRtty::clear() { stations_.clear(); }

void IqRtty::fill(std::vector<float>& iq, uint32_t n, uint32_t rate, uint64_t dds_hz) {
  iq.assign(2 * static_cast<std::size_t>(n), 0.0f);
  const double half_bit = rate / kBaud / 2.0;
  for (Station& st : stations_) {
    const double mark = static_cast<double>(st.spec.mark_hz) - static_cast<double>(dds_hz);
    const double space = mark - kShift;
    // The radio's own filters: nothing from beyond the edges of its band.
    if (std::fabs(mark) >= rate / 2.0 || std::fabs(space) >= rate / 2.0) continue;
    const double amp = std::pow(10.0, st.spec.level_db / 20.0);
    const std::complex<double> turn[2] = {std::polar(1.0, 2 * M_PI * space / rate), std::polar(1.0, 2 * M_PI * mark / rate)};
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t level = st.bits[st.at];
      iq[2 * i] += static_cast<float>(amp * st.phasor.real());
      iq[2 * i + 1] += static_cast<float>(amp * st.phasor.imag());
      st.phasor *= turn[level];
      if (++st.in_half_bit >= half_bit) {
        st.in_half_bit -= half_bit;
        st.at = (st.at + 1) % st.bits.size();
      }
    }
    st.phasor /= std::abs(st.phasor);  // rounding must not let the level creep
  }
  if (noise_db_) {
    std::normal_distribution<double> g(0.0, std::pow(10.0, *noise_db_ / 20.0));
    for (float& v : iq) v += static_cast<float>(g(rng_));
  }
}

}  // namespace tcisim
