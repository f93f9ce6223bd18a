// Reads back the header and side information of the encoder's frames, for structural checks.
#pragma once

#include <cstdint>
#include <vector>

namespace zuv::mp3test {

// Takes bits from the most significant end of each byte. Reading past the end yields zero bits
// while the position keeps advancing, so pos() can exceed n * 8. The bytes are borrowed and must
// outlive the reader.
class BitReader {
 public:
  BitReader(const std::uint8_t* d, std::size_t n) : d_(d), n_(n) {}
  std::uint32_t get(int bits) {
    std::uint32_t v = 0;
    for (int i = 0; i < bits; ++i, ++pos_) {
      const bool bit = pos_ < n_ * 8 && ((d_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1u);
      v = (v << 1) | (bit ? 1u : 0u);
    }
    return v;
  }
  std::size_t pos() const { return pos_; }

 private:
  const std::uint8_t* d_;
  std::size_t n_;
  std::size_t pos_ = 0;
};

struct SideGranule {
  std::uint32_t part2_3_length, big_values, global_gain, scalefac_compress, window_switching;
  std::uint32_t table_select[3], region0_count, region1_count, preflag, scalefac_scale, count1table_select;
};

struct SideInfo {
  std::uint32_t main_data_begin, private_bits, scfsi;
  SideGranule gr[2];
};

inline SideInfo read_side_info(const std::uint8_t* frame) {
  // Skips the 4 header bytes. The next 17 hold 9 + 5 + 4 shared bits and 2 * 59 granule bits, 136
  // in all, so the reads below must keep this order and these widths.
  BitReader r(frame + 4, 17);
  SideInfo s{};
  s.main_data_begin = r.get(9);
  s.private_bits = r.get(5);
  s.scfsi = r.get(4);
  for (auto& g : s.gr) {
    g.part2_3_length = r.get(12);
    g.big_values = r.get(9);
    g.global_gain = r.get(8);
    g.scalefac_compress = r.get(4);
    g.window_switching = r.get(1);
    for (auto& t : g.table_select) t = r.get(5);
    g.region0_count = r.get(4);
    g.region1_count = r.get(3);
    g.preflag = r.get(1);
    g.scalefac_scale = r.get(1);
    g.count1table_select = r.get(1);
  }
  return s;
}

}  // namespace zuv::mp3test
