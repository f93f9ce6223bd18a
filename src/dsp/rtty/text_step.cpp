/*
 * Lets decoded characters through at once, except that holdable letters opening a word wait in
 * `held` until a separator, another word character or a long enough silence settles them. At a
 * separator fix_exchange_5nn picks letters or figures, and the printed form becomes `prev_word`,
 * the context for judging the next word. Letters are held only while `word` is empty, so a word
 * that has begun to print is not changed any more.
 */
#include "dsp/rtty/text_step.h"

#include <array>

namespace zuv {
namespace {

bool is_word_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool is_holdable(char c) {
  switch (c) {
    case 'E': case 'I': case 'N': case 'O': case 'P': case 'Q':
    case 'R': case 'T': case 'U': case 'W': case 'Y':
      return true;
    default:
      return false;
  }
}

// 5, a digit 1 to 9, 9.
bool is_report(std::string_view w) {
  return w.size() == 3 && w[0] == '5' && w[1] >= '1' && w[1] <= '9' && w[2] == '9';
}

}  // namespace

std::optional<std::string> ltrs_to_figs_word(std::string_view word) {
  std::string out;
  out.reserve(word.size());
  for (char c : word) {
    char d;
    switch (c) {
      case 'E': d = '3'; break;
      case 'I': d = '8'; break;
      case 'O': d = '9'; break;
      case 'P': d = '0'; break;
      case 'Q': d = '1'; break;
      case 'R': d = '4'; break;
      case 'T': d = '5'; break;
      case 'U': d = '7'; break;
      case 'W': d = '2'; break;
      case 'Y': d = '6'; break;
      default: return std::nullopt;
    }
    out += d;
  }
  return out;
}

std::optional<std::string> fix_exchange_5nn(std::string_view word, std::string_view prev) {
  if (word == "TNN") return std::string("5NN");
  // N has no figure here, so IN stays letters; TNN is settled above for the same reason.
  auto figs = ltrs_to_figs_word(word);
  if (!figs) return std::nullopt;
  if (word.size() == 2) {
    // UR would read 74 and TU 57; these pairs keep their letters even straight after a report.
    static constexpr std::array<std::string_view, 6> kKeep = {"TU", "UR", "UP", "OP", "TO", "PO"};
    for (auto k : kKeep)
      if (word == k) return std::nullopt;
  }
  // TOO gives 599 and needs no context, while OUT gives 975 and goes on to the tests below.
  if (word.size() == 3 && is_report(*figs)) return figs;
  if (word == "YOU" || word == "OUT" || word == "PIE") return std::nullopt;
  if (word.size() > 4 || word.empty()) return std::nullopt;
  // After 599, PPQ becomes 001. A repeated PPQ then matches `prev`, which holds 001 by that time.
  if (prev == *figs || prev == "59" || is_report(prev) || prev == "5NN") return figs;
  return std::nullopt;
}

std::string rtty_text_step(RttyTextStep& st, std::string_view text, uint64_t samples_in_block,
                           uint64_t sample_rate) {
  std::string out;
  if (text.empty()) {
    if (!st.held.empty()) {
      st.quiet_samples += samples_in_block;
      if (st.quiet_samples >= sample_rate) {
        out = st.held;
        // `word` is now filled, so the rest of this word prints at once and stays letters.
        st.word += st.held;
        st.held.clear();
        st.quiet_samples = 0;
      }
    }
    return out;
  }
  st.quiet_samples = 0;
  for (char c : text) {
    if (is_holdable(c) && st.word.empty()) {
      st.held += c;
    } else if (is_word_char(c)) {
      if (!st.held.empty()) {
        out += st.held;
        st.word += st.held;
        st.held.clear();
      }
      out += c;
      st.word += c;
    } else {
      if (!st.held.empty()) {
        auto figs = fix_exchange_5nn(st.held, st.prev_word);
        std::string leaving = figs ? std::move(*figs) : st.held;
        out += leaving;
        st.prev_word = std::move(leaving);
        st.held.clear();
      } else if (!st.word.empty()) {
        // In a run of separators both strings are empty and `prev_word` survives, so two spaces do
        // not lose the report.
        st.prev_word = st.word;
      }
      st.word.clear();
      out += c;
    }
  }
  return out;
}

}  // namespace zuv
