// SHA-256 (FIPS 180-4) of a whole buffer, by OpenSSL's EVP digest (the library the program already
// links for TLS; it uses the processor's SHA instructions where there are some).
#pragma once

#include <string>
#include <string_view>

namespace zuv::updater {

// The digest of `bytes` as 64 lower-case hexadecimal characters.
std::string sha256_digest(std::string_view bytes);

}  // namespace zuv::updater
