/*
 * Checks address parsing and redirect resolution through tables of inputs and expected text.
 * Accepted input is written back with url_text, so one string comparison covers scheme, host,
 * port, path and query together. Refused input is checked by the start of its error, or just for
 * being refused.
 */
#include <gtest/gtest.h>

#include "net/url.h"

namespace zuv::net {
namespace {

TEST(Url, ReadsWhatTheClientCanFetch) {
  struct Case {
    const char* text;
    const char* expect;  // url_text, or "!" + the start of the error
  };
  // Parsing also normalises: scheme and host become lower case, the scheme's default port and the
  // fragment are dropped, an empty path becomes /, and non-ASCII bytes are percent-encoded.
  const Case cases[] = {
      {"https://www.example.com", "https://www.example.com/"},
      {"HTTPS://WWW.Example.COM:443/A/b?q=1#frag", "https://www.example.com/A/b?q=1"},
      {"http://127.0.0.1:8080/x", "http://127.0.0.1:8080/x"},
      {"http://host:80?x", "http://host/?x"},
      {"https://[::1]:8443/p", "https://[::1]:8443/p"},
      {"https://h/caf\xc3\xa9", "https://h/caf%C3%A9"},
      {"ftp://h/x", "!invalid address: only http and https"},
      {"https://user:pw@h/x", "!invalid address: user information"},
      {"https://h/a b", "!invalid address: blank"},
      {"https://h/a\r\nX: y", "!invalid address: blank"},
      {"https:///x", "!invalid address: empty host"},
      {"https://h:0/", "!invalid address: bad port"},
      {"https://h:65536/", "!invalid address: bad port"},
      {"https://[zz]/", "!invalid address: bad IPv6"},
      {"https://h%2f/", "!invalid address: bad host"},
      {"mailto:x@y", "!invalid address: only http"},
      {"", "!invalid address"},
  };
  for (const auto& c : cases) {
    auto u = parse_url(c.text);
    const std::string expect = c.expect;
    // The ASSERT in each branch ends the test before error() or *u is read from a result in the
    // wrong state.
    if (expect[0] == '!') {
      ASSERT_FALSE(u.ok()) << c.text;
      EXPECT_EQ(u.error().rfind(expect.substr(1), 0), 0u) << c.text << " -> " << u.error();
    } else {
      ASSERT_TRUE(u.ok()) << c.text << " -> " << u.error();
      EXPECT_EQ(url_text(*u), expect) << c.text;
    }
  }
  EXPECT_TRUE(parse_url("https://127.0.0.1/")->host_is_ip());
  EXPECT_TRUE(parse_url("https://[::1]/")->host_is_ip());
  EXPECT_FALSE(parse_url("https://localhost/")->host_is_ip());
  EXPECT_EQ(host_header(*parse_url("https://h:8443/")), "h:8443");
  EXPECT_EQ(host_header(*parse_url("https://[::1]:8443/")), "[::1]:8443");
}

TEST(Url, ResolvesRedirectLocations) {
  const Url base = *parse_url("https://site.example/a/b/c?x=1");
  struct Case {
    const char* location;
    const char* expect;
  };
  // The last segment of /a/b/c is dropped before joining, so ../d gives /a/d, and surplus .. steps
  // stop at the root. A query alone keeps the path; a fragment alone keeps the query too. A blank,
  // which parse_url refuses, is escaped here.
  const Case cases[] = {
      {"https://other.example/z", "https://other.example/z"},
      {"http://other.example/z", "http://other.example/z"},
      {"//cdn.example/file.zip", "https://cdn.example/file.zip"},
      {"/root", "https://site.example/root"},
      {"d", "https://site.example/a/b/d"},
      {"../d", "https://site.example/a/d"},
      {"../../../../d", "https://site.example/d"},
      {"./d/./e/../f", "https://site.example/a/b/d/f"},
      {"..", "https://site.example/a/"},
      {"?y=2", "https://site.example/a/b/c?y=2"},
      {"#top", "https://site.example/a/b/c?x=1"},
      {"new file.zip", "https://site.example/a/b/new%20file.zip"},
  };
  for (const auto& c : cases) {
    auto u = resolve_location(base, c.location);
    ASSERT_TRUE(u.ok()) << c.location << " -> " << u.error();
    EXPECT_EQ(url_text(*u), c.expect) << c.location;
  }
  // A line break is refused even here, where a blank is escaped.
  EXPECT_FALSE(resolve_location(base, "/x\r\nSet-Cookie: a").ok());
  EXPECT_FALSE(resolve_location(base, "gopher://h/").ok());
}

}  // namespace
}  // namespace zuv::net
