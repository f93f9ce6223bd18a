// The receive text step that every decoder's text passes once per audio block: a word that starts
// with letters sharing their codes with digits (E I N O P Q R T U W Y) is held until the word is
// complete, then printed as figures when it reads as a signal report or a number after one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zuv {

struct RttyTextStep {
  std::string held;       // holdable letters at the start of the current word
  std::string prev_word;  // last complete word, as it left the step
  std::string word;       // characters of the current word already output
  uint64_t quiet_samples = 0;
};

// Called at the end of every block with the characters the decoder produced in it (maybe none).
std::string rtty_text_step(RttyTextStep& state, std::string_view text, uint64_t samples_in_block,
                           uint64_t sample_rate);

// The figures form of a held word, or none to keep its letters.
std::optional<std::string> fix_exchange_5nn(std::string_view word, std::string_view prev_word);

// Every letter replaced by the digit on its code; none when a character is not one of EIOPQRTUWY.
std::optional<std::string> ltrs_to_figs_word(std::string_view word);

}  // namespace zuv
