/*
 * Turns Windows-1252 bytes into UTF-8 by mapping each byte to one code point and writing that as
 * one to three bytes.
 */
#include "adif_in/cp1252.h"

#include <cstdint>

namespace zuv::adif {
namespace {

// Code points of the bytes 0x80 to 0x9F; the rest of the code page is Latin-1.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

void append_cp1252(std::string& out, std::string_view bytes) {
  for (char ch : bytes) {
    // Where char is signed, 0xE9 would be negative and pass the ASCII test below.
    const auto b = static_cast<uint8_t>(ch);
    if (b < 0x80) {
      out += ch;
      continue;
    }
    const char32_t cp = b < 0xA0 ? kHigh[b - 0x80] : b;
    if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      // Byte 0x80 maps to 0x20AC and gives E2 82 AC; a char16_t table entry never needs a fourth
      // byte.
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
}

std::string cp1252_to_string(std::string_view bytes) {
  std::string out;
  // Only a first guess: the output can reach three times the input, and the string then grows.
  out.reserve(bytes.size() + bytes.size() / 2);
  append_cp1252(out, bytes);
  return out;
}

}  // namespace zuv::adif
