// The encoder's fixed transforms: the 32-band polyphase analysis filter bank, the 36-point MDCT
// with its sine window, and the alias-reduction butterflies. Tables are computed in double
// precision and kept as 32-bit floats; all signal arithmetic is in 32-bit floats.
#pragma once

#include <array>
#include <cstdint>

namespace zuv::mp3enc {

inline constexpr int kSubbands = 32;
inline constexpr int kSlots = 18;           // subband samples per block
inline constexpr int kGranuleLines = 576;
inline constexpr int kCodedLines = 360;     // lines from here up (above 15 kHz) stay zero

// Synthesis window D[0..256] of ISO/IEC 11172-3 in units of 2^-16; the rest follows by symmetry.
extern const std::int32_t kSynthesisWindowHalf[257];
// D[i] for i = 0..511, in units of 2^-16.
std::int32_t synthesis_window_units(int i);

struct FilterBankTables {
  alignas(32) float window[512];        // D with the entries 16 + 64j cleared
  alignas(32) float matrix[64][32];     // cos((16 + i)(2k + 1)pi/64)
  alignas(32) float mdct[36][18];       // T[i][n], stored by n so the inner loop runs over i
  float cs[8];
  float ca[8];
};

FilterBankTables filterbank_tables_new();

// One step of the analysis filter bank: x holds 512 samples, oldest first; out gets 32 subbands.
void analysis_step(const FilterBankTables& t, const float* x, float* out);

using SubbandBlock = std::array<std::array<float, kSubbands>, kSlots>;  // [slot][subband]

// MDCT of (previous, current) block per subband, alias reduction, lines 360.. cleared.
void mdct_granule(const FilterBankTables& t, const SubbandBlock& prev, const SubbandBlock& cur,
                  float* lines);

}  // namespace zuv::mp3enc
