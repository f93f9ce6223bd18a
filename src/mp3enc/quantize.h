// Quantisation of one granule by global gain alone, and the choice of big-value regions, Huffman
// tables and count1 table that the bit count depends on.
#pragma once

#include <array>
#include <cstdint>

namespace zuv::mp3enc {

// Long-block scale-factor band boundaries at 48000 Hz (indexes 0..22).
extern const int kSfbLong48k[23];

inline constexpr std::uint32_t kMaxQuantised = 8206;      // 15 + 2^13 - 1: the widest table's range
inline constexpr std::uint32_t kUncodablePairBits = 1u << 20;
inline constexpr int kMaxPart23Bits = 4095;               // width of part2_3_length

struct RegionLayout {
  std::uint32_t bits = 0;      // Huffman bits of big values and count1 together
  int big_values = 0;          // pairs
  int table_select[3] = {0, 0, 0};
  int region0_count = 0;
  int region1_count = 0;
  int count1_end = 0;          // line index one past the count1 region
  int count1table_select = 0;  // 0 = table A, 1 = table B
};

struct QuantizedGranule {
  std::array<std::uint32_t, 576> magnitude{};
  std::array<std::uint8_t, 576> negative{};  // 1 = negative
  RegionLayout layout;
  int global_gain = 0;
  int part2_3_length = 0;
};

// Bit count and region layout of 576 magnitudes (each at most kMaxQuantised + 1).
RegionLayout mp3_count1_regions(const std::uint32_t* magnitude);

struct TableChoice {
  int table = 0;
  std::uint32_t bits = 0;
};

// Cheapest table for the pairs [first_pair, end_pair) of the magnitudes.
TableChoice mp3_choose_table(const std::uint32_t* magnitude, int first_pair, int end_pair);

// Largest gain-search result that fits: global_gain, magnitudes and layout of 576 lines.
QuantizedGranule mp3_quantize_granule(const float* lines, int bit_budget);

}  // namespace zuv::mp3enc
