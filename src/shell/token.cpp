/*
 * Makes the session token and compares texts against it; without random bytes the process ends, as
 * there is no fallback.
 */
#include "shell/token.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstdio>

namespace zuv::shell {

std::string make_token() {
  uint8_t bytes[32];
  size_t got = 0;
  // getrandom may deliver less than asked or be interrupted, so each round continues after the
  // bytes already there.
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "zuv-rtty: no random numbers for the session token\n");
      std::abort();
    }
    got += size_t(n);
  }
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (uint8_t b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

bool token_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Gathers the differing bits of all positions instead of returning at the first; only a
  // difference in length returns early.
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace zuv::shell
