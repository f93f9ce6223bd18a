/*
 * Turns a raw command text into a lower-case name and its comma-separated fields, and reads single
 * fields as numbers or flags. tci_split_fields makes the command, whose TciArgs owns one copy of
 * the fields and finds each by scanning for commas. The views it returns point into that copy, so
 * they last only as long as the command stays alive and unchanged. The tci_arg readers go through
 * arg for the bounds check and report a missing field, or a malformed number, as absent.
 */
#include "tci/text_parse.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace zuv {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Takes one optional plus, then digits only. For uint8_t, "+7" gives 7, while "", "-1", "++7" and
// "256" are absent.
template <class T>
std::optional<T> parse_unsigned(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  T v{};
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<std::string_view> arg(const TciCommand& cmd, std::size_t n) {
  if (n >= cmd.args.size()) return std::nullopt;
  return cmd.args[n];
}

}  // namespace

// An empty text still counts as one empty field, so "vfo:" has one argument and "vfo" has none.
TciArgs::TciArgs(std::string_view fields)
    : text_(fields), count_(static_cast<std::size_t>(std::count(fields.begin(), fields.end(), ',')) + 1) {}

std::string_view TciArgs::operator[](std::size_t n) const {
  std::string_view rest = text_;
  // Each step drops one field and its comma. It needs n < size(): past the last comma, npos + 1
  // wraps to 0 and nothing more is dropped.
  for (std::size_t i = 0; i < n; ++i) rest.remove_prefix(rest.find(',') + 1);
  return tci_trim(rest.substr(0, rest.find(',')));
}

std::string_view TciArgs::back() const {
  const auto comma = text_.rfind(',');
  return tci_trim(comma == std::string::npos ? std::string_view(text_) : std::string_view(text_).substr(comma + 1));
}

std::string_view TciArgs::iterator::operator*() const { return tci_trim(rest_.substr(0, rest_.find(','))); }

TciArgs::iterator& TciArgs::iterator::operator++() {
  const auto comma = rest_.find(',');
  // The end is a flag, not an empty rest: "a," yields "a", then an empty field, then the end,
  // which agrees with size().
  if (comma == std::string_view::npos) {
    end_ = true;
    rest_ = {};
  } else {
    rest_.remove_prefix(comma + 1);
  }
  return *this;
}

std::vector<std::string> TciArgs::to_vector() const { return std::vector<std::string>(begin(), end()); }

std::string_view tci_trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<TciCommand> tci_split_fields(std::string_view text) {
  text = tci_trim(text);
  while (!text.empty() && text.back() == ';') text.remove_suffix(1);
  // A text of only white space or semicolons is no command.
  if (text.empty()) return std::nullopt;
  TciCommand cmd;
  auto lower = [](std::string_view s) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  };
  // Only the first colon splits; later ones stay in the arguments.
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) {
    cmd.name = lower(tci_trim(text));
    return cmd;
  }
  cmd.name = lower(tci_trim(text.substr(0, colon)));
  cmd.args = TciArgs(text.substr(colon + 1));
  return cmd;
}

std::optional<uint8_t> tci_arg_int(const TciCommand& cmd, std::size_t n) {
  const auto a = arg(cmd, n);
  // Out of range is absent, not wrapped: "256" must not become 0 and pass for receiver 0.
  return a ? parse_unsigned<uint8_t>(*a) : std::nullopt;
}

std::optional<uint64_t> tci_arg_u64(const TciCommand& cmd, std::size_t n) {
  const auto a = arg(cmd, n);
  return a ? parse_unsigned<uint64_t>(*a) : std::nullopt;
}

std::optional<bool> tci_arg_bool(const TciCommand& cmd, std::size_t n) {
  const auto a = arg(cmd, n);
  if (!a) return std::nullopt;
  if (*a == "1") return true;
  // Every other present value is false, so "TRUE" gives true, but "yes" and an empty field give
  // false.
  if (a->size() != 4) return false;
  static constexpr std::string_view kTrue = "true";
  for (std::size_t i = 0; i < 4; ++i) {
    char c = (*a)[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kTrue[i]) return false;
  }
  return true;
}

std::optional<int32_t> tci_arg_i32(const TciCommand& cmd, std::size_t n) {
  const auto a = arg(cmd, n);
  if (!a) return std::nullopt;
  std::string_view s = *a;
  bool neg = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    neg = s.front() == '-';
    s.remove_prefix(1);
  }
  auto mag = parse_unsigned<uint64_t>(s);
  // parse_unsigned accepts a plus of its own, so "-+5" has to be refused here.
  if (!mag || (!s.empty() && s.front() == '+')) return std::nullopt;
  // The cap keeps the cast from wrapping: 18446744073709551615 would turn into -1. 2^40 still lies
  // outside 32 bits, so the range check refuses it.
  const int64_t v = neg ? -static_cast<int64_t>(std::min<uint64_t>(*mag, 1ull << 40)) : static_cast<int64_t>(std::min<uint64_t>(*mag, 1ull << 40));
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return static_cast<int32_t>(v);
}

std::optional<float> tci_arg_float(const TciCommand& cmd, std::size_t n) {
  const auto a = arg(cmd, n);
  if (!a) return std::nullopt;
  std::string_view s = *a;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return std::nullopt;
  // Hexadecimal forms and other locale extras are not decimal floats.
  for (char c : s)
    if (c == 'x' || c == 'X') return std::nullopt;
  float v = 0.0f;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Trailing characters make the value absent, as in "3.5dB". This also holds for out-of-range
  // numbers, whose end is reported as well.
  if (p != s.data() + s.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Too large or too small for any float: overflow goes to infinity, underflow to zero.
    bool neg = s.front() == '-';
    // The error code does not tell overflow from underflow, so the exponent's sign decides: "1e50"
    // gives infinity, "-1e-60" gives -0.
    bool tiny = s.find_first_of("eE") != std::string_view::npos && s.find("e-") != std::string_view::npos;
    if (!tiny) tiny = s.find("E-") != std::string_view::npos;
    return tiny ? (neg ? -0.0f : 0.0f) : (neg ? -INFINITY : INFINITY);
  }
  if (ec != std::errc{}) return std::nullopt;
  return static_cast<float>(v);
}

int32_t tci_round_to_i32(float v) {
  if (std::isnan(v)) return 0;
  const float r = std::round(v);  // half away from zero
  if (r <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  // 2147483647 has no exact float, so the test is against 2^31; casting a value that large would
  // be undefined.
  if (r >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(r);
}

}  // namespace zuv
