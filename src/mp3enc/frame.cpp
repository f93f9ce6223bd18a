// Frame assembly: bit budget split between the granules, side information and Huffman coding.
#include "mp3enc/frame.h"

#include <algorithm>

#include "mp3enc/huffman_tables.h"

namespace zuv::mp3enc {

// Takes the value from its top bit down, one byte's share per pass: 5 bits 10110 at bit position 6
// put 10 into the last two bits of that byte, then 110 into the top of the next. Bits are ORed in,
// so the buffer must start zeroed.
void BitWriter::put(std::uint32_t value, int bits) {
  while (bits > 0) {
    if (pos_ >= size_ * 8) return;
    const int free = 8 - static_cast<int>(pos_ & 7);
    const int n = std::min(free, bits);
    const std::uint32_t chunk = (value >> (bits - n)) & ((1u << n) - 1u);
    data_[pos_ >> 3] |= static_cast<std::uint8_t>(chunk << (free - n));
    pos_ += static_cast<std::size_t>(n);
    bits -= n;
  }
}

namespace {

// The order is fixed by the format: code, then linbits and sign of u, then those of v. With 6
// linbits, u = 20 and v = 3 give the code at 15 * 16 + 3 = 243, the number 5 in 6 bits, then two
// signs.
void put_pair(BitWriter& w, const HuffTable& h, std::uint32_t u, std::uint32_t v, bool neg_u,
              bool neg_v) {
  const std::uint32_t cu = h.linbits ? std::min(u, 15u) : u;
  const std::uint32_t cv = h.linbits ? std::min(v, 15u) : v;
  const int idx = static_cast<int>(cu) * h.xlen + static_cast<int>(cv);
  w.put(h.codes[idx], h.lengths[idx]);
  if (h.linbits && u > 14) w.put(u - 15, h.linbits);
  if (u != 0) w.put(neg_u ? 1 : 0, 1);
  if (h.linbits && v > 14) w.put(v - 15, h.linbits);
  if (v != 0) w.put(neg_v ? 1 : 0, 1);
}

// Writes 59 bits; two granules and the 18 bits before them make up kSideInfoBits.
void put_side_granule(BitWriter& w, const QuantizedGranule& g) {
  const RegionLayout& r = g.layout;
  w.put(static_cast<std::uint32_t>(g.part2_3_length), 12);
  w.put(static_cast<std::uint32_t>(r.big_values), 9);
  w.put(static_cast<std::uint32_t>(g.global_gain), 8);
  // Zero means no scale factor bits, so part2_3_length counts Huffman bits alone.
  w.put(0, 4);  // scalefac_compress
  w.put(0, 1);  // window_switching_flag
  for (int t : r.table_select) w.put(static_cast<std::uint32_t>(t), 5);
  w.put(static_cast<std::uint32_t>(r.region0_count), 4);
  w.put(static_cast<std::uint32_t>(r.region1_count), 3);
  w.put(0, 1);  // preflag
  w.put(0, 1);  // scalefac_scale
  w.put(static_cast<std::uint32_t>(r.count1table_select), 1);
}

}  // namespace

void mp3_huffman_big_values(BitWriter& w, const QuantizedGranule& g) {
  const RegionLayout& r = g.layout;
  const int bv_end = 2 * r.big_values;
  // Clipping at bv_end can leave later regions empty: counts 3 and 2 give boundaries 16 and 30, so
  // bv_end = 24 yields ends 16, 24, 24.
  const int ends[3] = {
      std::min(bv_end, kSfbLong48k[r.region0_count + 1]),
      std::min(bv_end, kSfbLong48k[std::min(r.region0_count + r.region1_count + 2, 22)]),
      bv_end};
  int start = 0;
  for (int region = 0; region < 3; ++region) {
    const int end = std::max(ends[region], start);
    const int t = r.table_select[region];
    const HuffTable& h = kHuffTables[t];
    // An all-zero region selects table 0 and emits nothing.
    if (h.xlen != 0) {
      for (int i = start; i < end; i += 2)
        put_pair(w, h, g.magnitude[i], g.magnitude[i + 1], g.negative[i], g.negative[i + 1]);
    }
    start = end;
  }
  // Magnitudes here are at most 1, so idx stays within 0..15; 1,0,0,1 gives 9, which table B
  // writes as 6.
  for (int i = bv_end; i < r.count1_end; i += 4) {
    const std::uint32_t* q = &g.magnitude[i];
    const std::uint32_t idx = 8 * q[0] + 4 * q[1] + 2 * q[2] + q[3];
    if (r.count1table_select == 1)
      w.put(15 - idx, 4);
    else
      w.put(kCount1ACodes[idx], kCount1ALengths[idx]);
    for (int k = 0; k < 4; ++k)
      if (q[k] != 0) w.put(g.negative[i + k] ? 1 : 0, 1);
  }
}

Mp3Frame mp3_pack_frame(const QuantizedGranule& g0, const QuantizedGranule& g1) {
  Mp3Frame frame{};
  std::copy(std::begin(kFrameHeader), std::end(kFrameHeader), frame.begin());
  BitWriter w(frame.data() + 4, frame.size() - 4);
  w.put(0, 9);  // main_data_begin
  w.put(0, 5);  // private_bits
  w.put(0, 4);  // scfsi
  put_side_granule(w, g0);
  put_side_granule(w, g1);
  // The second granule starts at the bit where the first ends, so each part2_3_length must equal
  // the bits written here.
  mp3_huffman_big_values(w, g0);
  mp3_huffman_big_values(w, g1);
  return frame;
}

Mp3Frame mp3_write_frame(const float* granule0, const float* granule1) {
  const QuantizedGranule g0 = mp3_quantize_granule(granule0, kMainDataBits / 2);
  // Bits the first granule leaves unused pass to the second: if it takes 900 of its 1068, the
  // second may use 1236.
  const QuantizedGranule g1 = mp3_quantize_granule(granule1, kMainDataBits - g0.part2_3_length);
  return mp3_pack_frame(g0, g1);
}

}  // namespace zuv::mp3enc
