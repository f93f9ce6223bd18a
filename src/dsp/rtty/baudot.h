// Five-bit Baudot (ITA2) code: the two receive tables, the shift rules and the two transmit lookups.
// Bit 0 of a code is the first data bit after the start bit. Code 27 is FIGS, code 31 LTRS.
#pragma once

#include <cstdint>
#include <optional>

namespace zuv {

inline constexpr uint8_t kBaudotFigs = 27;
inline constexpr uint8_t kBaudotLtrs = 31;

// Turns an accepted frame into its character, if any, and follows the shift: FIGS and LTRS set the
// case; a space returns to letters; CR and LF both read as a line feed.
std::optional<char> baudot_decode(uint8_t code, bool& figs);

// Letters case: A to Z, line feed, carriage return, space. Expects upper case.
std::optional<uint8_t> baudot_ltrs_code(char32_t c);
// Figures case: digits, - $ ' , ! : ( " ) # ? & . / ; carriage return, space.
std::optional<uint8_t> baudot_figs_code(char32_t c);

}  // namespace zuv
