// Layer III frame layout of this encoder: header, side information and Huffman main data of two
// granules in exactly 288 bytes (96 kbit/s at 48000 Hz, no padding, no CRC, no bit reservoir).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "mp3enc/quantize.h"

namespace zuv::mp3enc {

inline constexpr std::size_t kFrameBytes = 288;
inline constexpr std::uint8_t kFrameHeader[4] = {0xFF, 0xFB, 0x74, 0xC4};
inline constexpr int kSideInfoBits = 136;
inline constexpr int kMainDataBits = kFrameBytes * 8 - 32 - kSideInfoBits;  // 2136

using Mp3Frame = std::array<std::uint8_t, kFrameBytes>;

// Writes bits most significant first into a fixed buffer; never writes past its end.
class BitWriter {
 public:
  BitWriter(std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  void put(std::uint32_t value, int bits);
  std::size_t bit_position() const { return pos_; }

 private:
  std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// Huffman data of one granule: big-value regions, then the count1 quadruples.
void mp3_huffman_big_values(BitWriter& w, const QuantizedGranule& g);

// Lays out the frame of two quantised granules (older first): header, side information, the
// Huffman data of both, zero bits to the end.
Mp3Frame mp3_pack_frame(const QuantizedGranule& g0, const QuantizedGranule& g1);

// Quantises two granules of 576 lines (older first) within the frame's budget and packs them.
Mp3Frame mp3_write_frame(const float* granule0, const float* granule1);

}  // namespace zuv::mp3enc
