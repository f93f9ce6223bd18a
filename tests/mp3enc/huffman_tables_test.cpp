// Each Huffman table is a complete prefix code, and the table families share codes as published.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mp3enc/huffman_tables.h"

namespace zuv {
namespace {

using namespace mp3enc;

// Complete prefix code: every word fits its length, no word is a prefix of another, and the
// Kraft sum is exactly one (no bit pattern left undecodable).
void expect_complete_prefix_code(const std::uint16_t* codes, const std::uint8_t* lengths, int n) {
  std::vector<std::string> words;
  std::uint64_t kraft = 0;  // in units of 2^-32
  for (int i = 0; i < n; ++i) {
    ASSERT_GE(lengths[i], 1) << i;
    ASSERT_LE(lengths[i], 19) << i;
    ASSERT_EQ(codes[i] >> lengths[i], 0u) << "entry " << i << " wider than its length";
    kraft += std::uint64_t{1} << (32 - lengths[i]);
    std::string w;
    for (int b = lengths[i] - 1; b >= 0; --b) w += ((codes[i] >> b) & 1) ? '1' : '0';
    words.push_back(w);
  }
  EXPECT_EQ(kraft, std::uint64_t{1} << 32);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      if (i != j) {
        EXPECT_NE(words[j].rfind(words[i], 0), 0u) << words[i] << " prefixes " << words[j];
      }
}

TEST(Mp3HuffmanTables, BigValueTablesAreCompletePrefixCodes) {
  for (int t = 1; t < 32; ++t) {
    const HuffTable& h = kHuffTables[t];
    if (h.xlen == 0) continue;
    SCOPED_TRACE("table " + std::to_string(t));
    expect_complete_prefix_code(h.codes, h.lengths, h.xlen * h.xlen);
  }
}

TEST(Mp3HuffmanTables, Count1TableAIsACompletePrefixCode) {
  std::uint16_t codes[16];
  for (int i = 0; i < 16; ++i) codes[i] = kCount1ACodes[i];
  expect_complete_prefix_code(codes, kCount1ALengths, 16);
}

TEST(Mp3HuffmanTables, SizesLinbitsAndSharedCodes) {
  const int xlen[16] = {0, 2, 3, 3, 0, 4, 4, 6, 6, 6, 8, 8, 8, 16, 0, 16};
  for (int t = 0; t < 16; ++t) {
    EXPECT_EQ(kHuffTables[t].xlen, xlen[t]) << t;
    EXPECT_EQ(kHuffTables[t].linbits, 0) << t;
  }
  const int linbits[16] = {1, 2, 3, 4, 6, 8, 10, 13, 4, 5, 6, 7, 8, 9, 11, 13};
  for (int t = 16; t < 32; ++t) {
    const HuffTable& first = kHuffTables[t < 24 ? 16 : 24];
    EXPECT_EQ(kHuffTables[t].linbits, linbits[t - 16]) << t;
    EXPECT_EQ(kHuffTables[t].codes, first.codes) << t;
    EXPECT_EQ(kHuffTables[t].lengths, first.lengths) << t;
    EXPECT_EQ(huff_table_max_value(t), 15 + (1 << linbits[t - 16]) - 1) << t;
  }
  EXPECT_EQ(huff_table_max_value(31), 8206);
  EXPECT_EQ(huff_table_max_value(15), 15);
  EXPECT_EQ(huff_table_max_value(1), 1);
}

}  // namespace
}  // namespace zuv
