// A small model of an RTTY link for the call tests: text is sent as ITA2 codes with LTRS/FIGS
// shifts, codes are damaged at given rates (one bit flipped, dropped, a spurious code inserted) and
// decoded again with unshift-on-space, as a decoder at moderate signal-to-noise ratio would print it.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace zuv::testing {

struct ChannelErrors {
  double flip = 0.0;    // per code: one of the five bits inverted
  double drop = 0.0;    // per code: lost
  double insert = 0.0;  // per code: a random code inserted before it
};

class Ita2Channel {
 public:
  explicit Ita2Channel(uint32_t seed) : rng_(seed) {}

  std::string pass(const std::string& text, const ChannelErrors& e) {
    std::vector<uint8_t> codes = encode(text);
    std::vector<uint8_t> damaged;
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::uniform_int_distribution<int> bit(0, 4), code(0, 31);
    for (uint8_t c : codes) {
      if (u(rng_) < e.insert) damaged.push_back(static_cast<uint8_t>(code(rng_)));
      if (u(rng_) < e.drop) continue;
      if (u(rng_) < e.flip) c ^= static_cast<uint8_t>(1u << bit(rng_));
      damaged.push_back(c);
    }
    return decode(damaged);
  }

  std::mt19937& rng() { return rng_; }

 private:
  static constexpr char kLetters[33] = "\0" "E\nA SIU\rDRJNFCKTZLWHYPQOBG" "\x0E" "MXV" "\x0F";
  static constexpr char kFigures[33] = "\0" "3\n- '87\r$4*,!:(5\")2#6019?&" "\x0E" "./;" "\x0F";
  static constexpr uint8_t kFigs = 0x1B, kLtrs = 0x1F, kSpace = 0x04;

  static std::vector<uint8_t> encode(const std::string& text) {
    std::vector<uint8_t> out{kLtrs};
    bool figs = false;
    for (char ch : text) {
      int letter = -1, figure = -1;
      for (int i = 0; i < 32; ++i) {
        if (i == kFigs || i == kLtrs) continue;
        if (kLetters[i] == ch && ch != '\0') letter = i;
        if (kFigures[i] == ch && ch != '\0') figure = i;
      }
      if (letter >= 0 && (!figs || figure < 0 || letter == figure)) {
        if (figs && kLetters[letter] != ' ' && kLetters[letter] != '\n' && kLetters[letter] != '\r') {
          out.push_back(kLtrs);
          figs = false;
        }
        out.push_back(static_cast<uint8_t>(letter));
      } else if (figure >= 0) {
        if (!figs) {
          out.push_back(kFigs);
          figs = true;
        }
        out.push_back(static_cast<uint8_t>(figure));
      } else {
        continue;  // not sendable
      }
      if (out.back() == kSpace) figs = false;  // the receiver unshifts on space
    }
    return out;
  }

  static std::string decode(const std::vector<uint8_t>& codes) {
    std::string out;
    bool figs = false;
    for (uint8_t c : codes) {
      if (c == kFigs) { figs = true; continue; }
      if (c == kLtrs) { figs = false; continue; }
      if (c == 0) continue;
      const char ch = figs ? kFigures[c] : kLetters[c];
      out.push_back(ch);
      if (c == kSpace) figs = false;
    }
    return out;
  }

  std::mt19937 rng_;
};

}  // namespace zuv::testing
