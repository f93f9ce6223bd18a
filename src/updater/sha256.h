// SHA-256 (FIPS 180-4), the program's own: the updater checks every downloaded installer with it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zuv::updater {

class Sha256 {
 public:
  Sha256();
  void update(std::string_view bytes);
  // The 32-byte digest; the object is spent afterwards.
  std::array<uint8_t, 32> finish();

 private:
  void block(const uint8_t* p);
  std::array<uint32_t, 8> h_;
  std::array<uint8_t, 64> buf_{};
  size_t buffered_ = 0;
  uint64_t total_ = 0;
};

// The digest of `bytes` as 64 lower-case hexadecimal characters.
std::string sha256_digest(std::string_view bytes);

}  // namespace zuv::updater
