/*
 * Decides from the host, origin and target of an upgrade request whether it may proceed, and hands
 * back the window label it names. check_upgrade tests the headers, then the path, then collects
 * label and token from the query and judges them last. Every refusal is the same empty result, so
 * the caller cannot tell which check failed.
 */
#include "shell/upgrade_check.h"

#include <cctype>

#include "shell/hub.h"
#include "shell/token.h"

namespace zuv::shell {

namespace {

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool host_allowed(std::string_view host, uint16_t port) {
  std::string p = ":" + std::to_string(port);
  // The port must be written out: with port 8080, "LOCALHOST:8080" passes and "localhost" does
  // not.
  return iequals(host, "127.0.0.1" + p) || iequals(host, "localhost" + p);
}

bool origin_allowed(std::string_view origin, uint16_t port) {
  std::string p = ":" + std::to_string(port);
  // Compared exactly, unlike the host: browsers send the origin in lower case.
  return origin == "http://127.0.0.1" + p || origin == "http://localhost" + p;
}

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // Two digits must follow: "%41" gives "A", while "%4" is refused.
      if (i + 2 >= text.size()) return std::nullopt;
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (c == '+') {
      // Form encoding writes a space as '+'; a real plus sign has to come as %2B.
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::optional<std::string> check_upgrade(const UpgradeRequest& req, uint16_t port, std::string_view token) {
  if (!host_allowed(req.host, port) || !origin_allowed(req.origin, port)) return std::nullopt;
  std::string_view target = req.target;
  size_t q = target.find('?');
  if (target.substr(0, q) != "/ipc" || q == std::string_view::npos) return std::nullopt;
  std::optional<std::string> label, given_token;
  std::string_view query = target.substr(q + 1);
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    // The test for npos is needed: npos + 1 wraps to 0, which would yield the same query again
    // without end.
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    size_t eq = pair.find('=');
    if (eq == std::string_view::npos) continue;
    auto key = pair.substr(0, eq);
    auto value = percent_decode(pair.substr(eq + 1));
    // A malformed escape refuses the request even under an unknown key. Keys themselves are
    // compared undecoded.
    if (!value) return std::nullopt;
    if (key == "label") {
      if (label) return std::nullopt;  // said twice: ambiguous
      label = std::move(*value);
    } else if (key == "token") {
      if (given_token) return std::nullopt;
      given_token = std::move(*value);
    }
  }
  if (!label || !given_token) return std::nullopt;
  if (!token_equal(*given_token, token)) return std::nullopt;
  if (!is_window_label(*label)) return std::nullopt;
  return label;
}

}  // namespace zuv::shell
