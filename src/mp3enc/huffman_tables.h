// The Huffman code tables of MPEG-1 Layer III (big values 1..31 and count1 A/B), as published
// in ISO/IEC 11172-3. Entry (x, y) of a big-value table sits at index x * xlen + y.
#pragma once

#include <cstdint>

namespace zuv::mp3enc {

struct HuffTable {
  int xlen = 0;                       // values per axis (0: the table carries no codes)
  int linbits = 0;                    // extra bits for values above 14 (tables 16..31)
  const std::uint16_t* codes = nullptr;
  const std::uint8_t* lengths = nullptr;
};

// Tables 0..31 for big values; 0, 4 and 14 carry no codes.
extern const HuffTable kHuffTables[32];

// Largest value a big-value table can code: xlen - 1, or 15 + 2^linbits - 1 with linbits.
int huff_table_max_value(int table);

// Count1 table A, indexed by 8v + 4w + 2x + y. Table B is the four bits of 15 - index.
extern const std::uint8_t kCount1ACodes[16];
extern const std::uint8_t kCount1ALengths[16];

}  // namespace zuv::mp3enc
