#include "cluster/spot.h"

#include <charconv>
#include <cmath>

#include "common/unicode_space.h"

namespace zuv {

namespace {

constexpr double kMinKhz = 100;
constexpr double kMaxKhz = 10'000'000;

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool ascii_alnum(char c) { return ascii_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Length of the white-space character that starts at s[i], 0 when there is none. Every white-space
// character starts with an ASCII byte or with C2, E1, E2 or E3, none of which is a continuation
// byte, so a byte-wise scan never finds one inside another character.
std::size_t white_at(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return (b >= 0x09 && b <= 0x0D) || b == 0x20 ? 1 : 0;
  if (b != 0xC2 && b != 0xE1 && b != 0xE2 && b != 0xE3) return 0;
  char32_t c;
  const std::size_t n = detail::utf8_decode_at(s, i, c);
  return n != 0 && is_unicode_white_space(c) ? n : 0;
}

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t n = white_at(s, i);
    if (n == 0) break;
    i += n;
  }
  return s.substr(i);
}

struct Split {
  std::string_view before;
  std::string_view after;  // what follows the one white-space character
  bool found = false;
};

// Splits once at the first white-space character.
Split split_once(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (const std::size_t n = white_at(s, i)) return {s.substr(0, i), s.substr(i + n), true};
  }
  return {s, {}, false};
}

// The usual decimal float syntax: [+-] then digits with an optional point (at least one digit on
// either side), an optional exponent; "inf", "infinity" and "nan" in any case. Not-a-number and
// infinities come back as such and fail the range check.
std::optional<double> parse_decimal(std::string_view t) {
  std::string_view body = t;
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  auto equals_ci = [](std::string_view a, std::string_view lower) {
    if (a.size() != lower.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if ((a[i] | 0x20) != lower[i]) return false;
    return true;
  };
  if (equals_ci(body, "inf") || equals_ci(body, "infinity")) return negative ? -HUGE_VAL : HUGE_VAL;
  if (equals_ci(body, "nan")) return std::nan("");
  std::size_t i = 0, int_digits = 0, frac_digits = 0;
  while (i < body.size() && ascii_digit(body[i])) ++i, ++int_digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && ascii_digit(body[i])) ++i, ++frac_digits;
  }
  if (int_digits + frac_digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < body.size() && ascii_digit(body[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;
  double v = 0;
  const auto r = std::from_chars(body.data(), body.data() + body.size(), v);
  // Out of the double's range: far outside the band limits either way.
  if (r.ec == std::errc::result_out_of_range) return std::nan("");
  if (r.ec != std::errc{} || r.ptr != body.data() + body.size()) return std::nullopt;
  return negative ? -v : v;
}

}  // namespace

nlohmann::ordered_json cluster_spot_json(const ClusterSpot& spot) {
  nlohmann::ordered_json j;
  j["spotter"] = spot.spotter;
  j["freq_hz"] = spot.freq_hz;
  j["call"] = spot.call;
  j["comment"] = spot.comment;
  j["utc"] = spot.utc;
  return j;
}

std::optional<std::size_t> find_spot_time_token(const std::vector<std::string_view>& tokens) {
  for (std::size_t k = tokens.size(); k-- > 0;) {
    const std::string_view t = tokens[k];
    if (t.size() == 5 && ascii_digit(t[0]) && ascii_digit(t[1]) && ascii_digit(t[2]) && ascii_digit(t[3]) &&
        (t[4] == 'Z' || t[4] == 'z'))
      return k;
  }
  return std::nullopt;
}

std::optional<ClusterSpot> parse_cluster_spot(std::string_view line) {
  line = trim_unicode(line);
  if (line.size() < 8) return std::nullopt;
  static constexpr std::string_view kPrefix = "dx de ";
  for (std::size_t i = 0; i < kPrefix.size(); ++i) {
    const char c = line[i] >= 'A' && line[i] <= 'Z' ? static_cast<char>(line[i] + 32) : line[i];
    if (c != kPrefix[i]) return std::nullopt;
  }
  const std::string_view rest = trim_start(line.substr(kPrefix.size()));
  if (rest.empty()) return std::nullopt;

  // The spotter field ends at ":" or white space.
  std::size_t end = 0;
  while (end < rest.size() && rest[end] != ':' && white_at(rest, end) == 0) ++end;
  if (end == rest.size() || end == 0) return std::nullopt;
  ClusterSpot spot;
  spot.spotter.reserve(end);
  for (char c : rest.substr(0, end)) {
    c = ascii_upper(c);
    if (!ascii_alnum(c) && c != '/' && c != '-' && c != '#') return std::nullopt;
    spot.spotter += c;
  }
  if (const auto dash = spot.spotter.find('-'); dash != std::string::npos) spot.spotter.resize(dash);

  std::string_view after = rest.substr(end);
  while (!after.empty() && after.front() == ':') after.remove_prefix(1);
  const Split freq = split_once(trim_start(after));
  if (!freq.found) return std::nullopt;
  const auto khz = parse_decimal(freq.before);
  if (!khz || !(*khz >= kMinKhz && *khz <= kMaxKhz)) return std::nullopt;
  spot.freq_hz = *khz * 1000.0;

  const Split call = split_once(trim_start(freq.after));
  if (call.before.size() < 3) return std::nullopt;
  spot.call.reserve(call.before.size());
  for (char c : call.before) {
    c = ascii_upper(c);
    if (!ascii_alnum(c) && c != '/') return std::nullopt;
    spot.call += c;
  }

  // Reused from line to line: a busy cluster sends thousands of lines a minute.
  thread_local std::vector<std::string_view> tokens;
  tokens.clear();
  std::string_view words = trim_unicode(call.after);
  while (!words.empty()) {
    const Split w = split_once(words);
    tokens.push_back(w.before);
    words = trim_start(w.after);
  }
  const auto time = find_spot_time_token(tokens);
  if (!time) return std::nullopt;
  if (*time > 0) spot.comment.reserve(static_cast<std::size_t>(tokens[*time - 1].end() - tokens[0].begin()));
  for (std::size_t k = 0; k < *time; ++k) {
    if (k > 0) spot.comment += ' ';
    spot.comment += tokens[k];
  }
  spot.utc = std::string(tokens[*time].substr(0, 4));
  return spot;
}

}  // namespace zuv
