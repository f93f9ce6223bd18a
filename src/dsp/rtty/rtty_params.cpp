/*
 * Validates and stores the shared RTTY settings and reports them as JSON. The setters check their
 * arguments before touching anything, then change the fields in a single rtty_params_write;
 * readers work on a copy taken under the lock. A rejected value is quoted in the error text
 * through float_text.
 */
#include "dsp/rtty/rtty_params.h"

#include "json/write.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace zuv {

std::shared_ptr<RttyShared> rtty_shared_new() { return std::make_shared<RttyShared>(); }

RttyParams rtty_params_read(const RttyShared& shared) {
  std::shared_lock hold(shared.lock);
  return shared.params;
}

// Takes the scientific form apart into sign, digits and exponent, then places the point by hand.
// 45.45 comes as 4.545e+01: digits 4545, point 2, giving 45.45. 0.05 comes as 5e-02: point -1, so
// one zero goes between "0." and the 5.
std::string float_text(float v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  // The shortest scientific form gives the significant digits; lay them out without exponent.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  std::string sign;
  if (sci[0] == '-') {
    sign = "-";
    sci.erase(0, 1);
  }
  const auto e_at = sci.find('e');
  const int exp10 = std::atoi(sci.c_str() + e_at + 1);
  std::string digits;
  for (char c : sci.substr(0, e_at))
    if (c != '.') digits += c;
  const int point = 1 + exp10;  // digits before the decimal point
  std::string out;
  if (point <= 0) {
    out = "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  } else if (static_cast<size_t>(point) >= digits.size()) {
    // No fraction is left, so zeros fill up to the units: 3e+02 has one digit and point 3, giving
    // 300.
    out = digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
  } else {
    out = digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
  }
  return sign + out;
}

namespace {

// A NaN fails both comparisons and is refused.
bool tone_ok(float hz) { return hz > 50.0f && hz < 20000.0f; }

}  // namespace

nlohmann::ordered_json rtty_params_json(const RttyParams& p) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["mark_hz"] = json::json_float(p.mark_hz);
  j["space_hz"] = json::json_float(p.space_hz);
  j["baud"] = json::json_float(p.baud);
  j["tx_mark_hz"] = json::json_float(p.tx_mark_hz);
  j["tx_space_hz"] = json::json_float(p.tx_space_hz);
  j["squelch"] = json::json_float(p.squelch);
  return j;
}

Result<nlohmann::ordered_json> get_rtty_config(RttyShared& shared) {
  return rtty_params_json(rtty_params_read(shared));
}

Result<nlohmann::ordered_json> set_rtty_config(RttyShared& shared, float mark_hz, float space_hz,
                                               float baud, std::optional<float> tx_mark_hz,
                                               std::optional<float> tx_space_hz) {
  if (!(tone_ok(mark_hz) && tone_ok(space_hz)))
    return fail("tones out of range: mark=" + float_text(mark_hz) + " space=" + float_text(space_hz));
  if (!(baud >= 5.0f && baud <= 300.0f)) return fail("baud out of range: " + float_text(baud));
  // Left out, the transmit tones follow the receive tones and replace the ones held before.
  const float tx_mark = tx_mark_hz.value_or(mark_hz);
  const float tx_space = tx_space_hz.value_or(space_hz);
  if (!(tone_ok(tx_mark) && tone_ok(tx_space)))
    return fail("tx tones out of range: mark=" + float_text(tx_mark) +
                " space=" + float_text(tx_space));
  // One write for the five fields, so no reader sees a new mark with an old space; squelch stays
  // as it is.
  rtty_params_write(shared, [&](RttyParams& p) {
    p.mark_hz = mark_hz;
    p.space_hz = space_hz;
    p.baud = baud;
    p.tx_mark_hz = tx_mark;
    p.tx_space_hz = tx_space;
  });
  return nlohmann::ordered_json(nullptr);
}

Result<nlohmann::ordered_json> set_rtty_squelch(RttyShared& shared, float squelch) {
  if (!(squelch >= 0.0f && squelch <= 100.0f))
    return fail("squelch out of range: " + float_text(squelch));
  rtty_params_write(shared, [&](RttyParams& p) { p.squelch = squelch; });
  return nlohmann::ordered_json(nullptr);
}

}  // namespace zuv
