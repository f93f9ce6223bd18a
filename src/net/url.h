// Web addresses as the HTTP client reads them: "http" or "https", a host (a name, an IPv4 address
// or a bracketed IPv6 address), an optional port, and the path with its query. Plain code, no
// sockets: also used to resolve the Location of a redirect.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace zuv::net {

struct Url {
  bool tls = false;      // "https"
  std::string host;      // without brackets; names in ASCII lower case
  uint16_t port = 0;     // 80 or 443 when the address gives none
  std::string target;    // path and query, starting with "/"; the fragment is dropped

  bool default_port() const { return port == (tls ? 443 : 80); }
  bool host_is_ip() const;
};

// Refuses other schemes, user information ("user:pass@"), an empty host, a bad port, and control
// characters or blanks anywhere; bytes above 0x7F in the path or query are percent-encoded.
Result<Url> parse_url(std::string_view text);

// "https://host[:port]/target" (IPv6 hosts in brackets; the port only when not the default).
std::string url_text(const Url& url);

// The value of the Host header: the host, with the port when it is not the default.
std::string host_header(const Url& url);

// A redirect's Location resolved against the address that answered (RFC 3986 section 5.2: absolute,
// scheme-relative, absolute-path, relative and query-only references; dot segments removed).
Result<Url> resolve_location(const Url& base, std::string_view location);

}  // namespace zuv::net
