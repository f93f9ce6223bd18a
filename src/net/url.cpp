/*
 * Turns address text into a checked Url and back, without any name lookup. parse_url cuts off the
 * scheme, passes the authority to parse_authority and the remainder to target_of; url_text and
 * host_header write the parts out again. resolve_location combines a redirect's Location with the
 * address that sent it, going back through parse_url when the Location names its own host. Blanks
 * and control characters are dealt with before any splitting, so a target can be put in a request
 * line as it is.
 */
#include "net/url.h"

#include <arpa/inet.h>

#include <vector>

namespace zuv::net {
namespace {

// ASCII only and independent of the locale, as the std functions are not.
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_text(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

// Control characters and blanks never reach a request line.
bool has_control_or_blank(std::string_view s) {
  for (char c : s) {
    // Where char is signed, a byte such as 0xC3 would be negative and count as a control character
    // without this cast.
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F) return true;
  }
  return false;
}

// The bytes C3 A9 become "%C3%A9". A "%" already present is left alone, so encoding a text twice
// changes nothing more.
std::string encode_high_bytes(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80) {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// "scheme:" at the start of a reference (RFC 3986: a letter, then letters, digits, "+", "-", ".").
std::string_view scheme_of(std::string_view s) {
  // "a/b:c" stops at the slash and has no scheme, so it counts as relative. "localhost:8080"
  // yields the scheme "localhost", which parse_url refuses.
  if (s.empty() || !is_alpha(s[0])) return {};
  for (size_t i = 1; i < s.size(); ++i) {
    const char c = s[i];
    if (c == ':') return s.substr(0, i);
    if (!(is_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return {};
  }
  return {};
}

Result<Url> parse_authority(std::string_view authority, bool tls) {
  if (authority.find('@') != std::string_view::npos) return fail("invalid address: user information is not supported");
  std::string_view host = authority;
  std::string_view port;
  bool bracketed = false;
  // Brackets are handled first because an IPv6 address contains colons: "[::1]:8080" gives host
  // "::1" and port "8080".
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return fail("invalid address: bad IPv6 host");
    host = authority.substr(1, close - 1);
    bracketed = true;
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return fail("invalid address");
      port = after.substr(1);
    }
  } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    // An IPv6 address without brackets is split at its last colon and then refused, since the host
    // check below allows no colon.
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return fail("invalid address: empty host");
  if (bracketed) {
    in6_addr a6{};
    if (::inet_pton(AF_INET6, std::string(host).c_str(), &a6) != 1) return fail("invalid address: bad IPv6 host");
  } else {
    for (char c : host) {
      const bool ok = is_alpha(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
      if (!ok) return fail("invalid address: bad host name");
    }
  }
  Url u;
  u.tls = tls;
  u.host = lower_text(host);
  // "host:" with nothing after the colon is treated like "host".
  if (port.empty()) {
    u.port = tls ? 443 : 80;
  } else {
    unsigned v = 0;
    for (char c : port) {
      // Testing `v` before multiplying keeps it from overflowing on long digit strings: it is at
      // most 65535 here, so the next value is at most 655359. "99999" passes the loop and fails
      // the check after it.
      if (c < '0' || c > '9' || v > 65535) return fail("invalid address: bad port");
      v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v == 0 || v > 65535) return fail("invalid address: bad port");
    u.port = static_cast<uint16_t>(v);
  }
  return u;
}

// Splits "path?query#fragment" into the target (fragment dropped).
std::string target_of(std::string_view rest) {
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  std::string t = encode_high_bytes(rest);
  // A request target must start with "/": "" becomes "/" and "?q=1" becomes "/?q=1".
  if (t.empty() || t.front() == '?') t.insert(0, "/");
  return t;
}

// RFC 3986 section 5.2.4.
std::string remove_dot_segments(std::string_view path) {
  std::vector<std::string_view> out;
  size_t i = 0;
  const bool absolute = !path.empty() && path[0] == '/';
  if (absolute) i = 1;
  bool trailing_slash = false;
  // `<=` lets the empty segment after a final slash through, so "/a/" keeps its slash.
  // "/a/b/../c/." leaves a and c, and the last "." sets trailing_slash, giving "/a/c/".
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view seg = path.substr(i, j - i);
    const bool last = j == path.size();
    if (seg == ".") {
      trailing_slash = last;
    } else if (seg == "..") {
      // A ".." at the root has nothing to remove and is ignored: "/../a" gives "/a".
      if (!out.empty()) out.pop_back();
      trailing_slash = last;
    } else {
      out.push_back(seg);
      trailing_slash = false;
    }
    i = j + 1;
  }
  std::string s = absolute ? "/" : "";
  for (size_t k = 0; k < out.size(); ++k) {
    if (k) s += '/';
    s += out[k];
  }
  if (trailing_slash && !s.empty() && s.back() != '/') s += '/';
  return s;
}

}  // namespace

// Decides whether open_and_read_head checks the certificate for an address or for a name.
bool Url::host_is_ip() const {
  in_addr a4{};
  in6_addr a6{};
  return ::inet_pton(AF_INET, host.c_str(), &a4) == 1 || ::inet_pton(AF_INET6, host.c_str(), &a6) == 1;
}

Result<Url> parse_url(std::string_view text) {
  if (has_control_or_blank(text)) return fail("invalid address: blank or control character");
  const std::string scheme = lower_text(scheme_of(text));
  bool tls;
  if (scheme == "https") tls = true;
  else if (scheme == "http") tls = false;
  else return fail("invalid address: only http and https are supported");
  // A missing scheme has already failed above, so a colon is known to follow and the +1 skips it.
  std::string_view rest = text.substr(scheme.size() + 1);
  if (!rest.starts_with("//")) return fail("invalid address");
  rest.remove_prefix(2);
  const auto end = rest.find_first_of("/?#");
  auto u = parse_authority(rest.substr(0, end), tls);
  if (!u) return u;
  u->target = target_of(end == std::string_view::npos ? std::string_view{} : rest.substr(end));
  return u;
}

std::string host_header(const Url& url) {
  // Only an IPv6 host can contain a colon, because parse_authority refuses one in names.
  const bool v6 = url.host.find(':') != std::string::npos;
  std::string h = v6 ? "[" + url.host + "]" : url.host;
  if (!url.default_port()) h += ":" + std::to_string(url.port);
  return h;
}

std::string url_text(const Url& url) {
  return std::string(url.tls ? "https://" : "http://") + host_header(url) + url.target;
}

Result<Url> resolve_location(const Url& base, std::string_view location) {
  if (has_control_or_blank(location)) {
    // Servers do send blanks in a Location; a blank is encoded, anything else refused.
    std::string encoded;
    for (char c : location) {
      const auto b = static_cast<unsigned char>(c);
      if (b == ' ') encoded += "%20";
      else if (b < 0x20 || b == 0x7F) return fail("invalid redirect address");
      else encoded += c;
    }
    // Recurses once at most, as `encoded` has no blanks or control characters left.
    return resolve_location(base, encoded);
  }
  if (!scheme_of(location).empty()) return parse_url(location);
  if (location.starts_with("//")) return parse_url(std::string(base.tls ? "https:" : "http:") + std::string(location));
  Url u = base;
  std::string_view ref = location;
  if (const auto hash = ref.find('#'); hash != std::string_view::npos) ref = ref.substr(0, hash);
  const std::string_view base_path = std::string_view(base.target).substr(0, base.target.find('?'));
  // An empty Location or a bare fragment such as "#top" keeps the base's path and query.
  if (ref.empty()) {
    u.target = base.target;
    return u;
  }
  std::string_view ref_path = ref.substr(0, ref.find('?'));
  const std::string_view ref_query = ref.find('?') == std::string_view::npos ? std::string_view{} : ref.substr(ref.find('?'));
  std::string path;
  // Query only: "?p=2" against "/list?p=1" gives "/list?p=2".
  if (ref_path.empty()) {
    path = std::string(base_path);
  } else if (ref_path.front() == '/') {
    path = remove_dot_segments(ref_path);
  } else {
    // The reference replaces what follows the last slash of the base path: "c?x=1" against
    // "/a/b?q" merges to "/a/c", and the new query is added below. The query was split off earlier
    // so that dots and slashes in it are left alone.
    const auto slash = base_path.rfind('/');
    std::string merged = slash == std::string_view::npos ? "/" : std::string(base_path.substr(0, slash + 1));
    merged += ref_path;
    path = remove_dot_segments(merged);
  }
  if (path.empty() || path.front() != '/') path.insert(0, "/");
  u.target = encode_high_bytes(path + std::string(ref_query));
  return u;
}

}  // namespace zuv::net
