/*
 * Translates between five-bit codes and characters through one table per shift case: decoding
 * keeps the case in the caller's figs flag between calls, while the encoders hold no state and
 * leave sending the shift codes to the caller.
 */
#include "dsp/rtty/baudot.h"

namespace zuv {
namespace {

// 0 marks "no character".
constexpr char kLetters[32] = {0,   'E', '\n', 'A', ' ', 'S', 'I', 'U', '\n', 'D', 'R',
                               'J', 'N', 'F',  'C', 'K', 'T', 'Z', 'L', 'W',  'H', 'Y',
                               'P', 'Q', 'O',  'B', 'G', 0,   'M', 'X', 'V',  0};
constexpr char kFigures[32] = {0,   '3', '\n', '-', ' ', 0,   '8', '7', '\n', '$', '4',
                               '\'', ',', '!', ':', '(', '5', '"', ')', '2', '#', '6',
                               '0', '1', '9',  '?', '&', 0,   '.', '/', ';', 0};

std::optional<uint8_t> find_in(const char (&table)[32], char32_t c) {
  // Rejects 0, which would match the empty entries, and anything a cast to char would cut short:
  // U+0133 would become '3'.
  if (c == 0 || c > 0x7f) return std::nullopt;
  for (uint8_t code = 0; code < 32; ++code)
    if (table[code] == static_cast<char>(c)) return code;
  return std::nullopt;
}

}  // namespace

std::optional<char> baudot_decode(uint8_t code, bool& figs) {
  code &= 0x1f;
  if (code == kBaudotFigs) {
    figs = true;
    return std::nullopt;
  }
  if (code == kBaudotLtrs) {
    figs = false;
    return std::nullopt;
  }
  const char c = figs ? kFigures[code] : kLetters[code];
  if (c == 0) return std::nullopt;
  if (c == ' ') figs = false;
  return c;
}

std::optional<uint8_t> baudot_ltrs_code(char32_t c) {
  if (c == '\r') return 8;
  if (c == '\n') return 2;
  if (c >= 'A' && c <= 'Z') return find_in(kLetters, c);
  if (c == ' ') return 4;
  return std::nullopt;
}

std::optional<uint8_t> baudot_figs_code(char32_t c) {
  if (c == '\r') return 8;
  // The table holds a line feed at code 2, but it is given out in letters case only.
  if (c == '\n') return std::nullopt;
  if (c == ' ') return 4;
  return find_in(kFigures, c);
}

}  // namespace zuv
