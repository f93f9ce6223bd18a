// Compresses test data with zlib in one call, for the builders of archives that tests make.
#pragma once

#include <zlib.h>

#include <string>

namespace zuv::test {

// window_bits as deflateInit2 takes them: -MAX_WBITS for a raw stream, 16 + MAX_WBITS for gzip.
inline std::string deflate_with(const std::string& data, int window_bits, int level = 6) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A raw deflate stream, as a ZIP entry stores it.
inline std::string raw_deflate(const std::string& data, int level = 6) { return deflate_with(data, -MAX_WBITS, level); }

// A gzip member.
inline std::string gzip_of(const std::string& data, int level = 6) { return deflate_with(data, 16 + MAX_WBITS, level); }

}  // namespace zuv::test
