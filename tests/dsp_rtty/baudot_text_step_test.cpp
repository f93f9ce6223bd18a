/*
 * Checks the two text stages of RTTY receive: five-bit codes become characters under a
 * letters/figures shift, then words that look like figures received in letters case are turned
 * back into exchange numbers. The code tests carry one shift flag from code to code. The word
 * tests feed blocks of text with a sample count and rate into one state object, so the order of
 * calls matters: each result depends on the previous word, the held letters and the quiet time
 * left by earlier calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsp/rtty/baudot.h"
#include "dsp/rtty/text_step.h"

namespace zuv {
namespace {

// Starts in letters case; baudot_decode updates `figs` by reference, so a shift code affects the
// codes after it while yielding no character itself.
std::string decode_all(const std::vector<uint8_t>& codes) {
  bool figs = false;
  std::string out;
  for (uint8_t c : codes)
    if (auto ch = baudot_decode(c, figs)) out += *ch;
  return out;
}

TEST(Baudot, ShiftRules) {
  // FIGS 5 N N reads the Ns as commas; FIGS 5 LTRS N N gives 5NN.
  EXPECT_EQ(decode_all({27, 16, 12, 12}), "5,,");
  EXPECT_EQ(decode_all({27, 16, 31, 12, 12}), "5NN");
  // A space unshifts; a line feed keeps figures.
  EXPECT_EQ(decode_all({27, 23, 4, 23}), "1 Q");
  EXPECT_EQ(decode_all({27, 23, 2, 23}), "1\n1");
  // Carriage return (8) and line feed (2) each read as a newline, so a CR LF pair gives two.
  EXPECT_EQ(decode_all({8, 2}), "\n\n");
  // Code 0, the bell and the shifts produce nothing.
  EXPECT_EQ(decode_all({0, 27, 5, 31, 0}), "");
}

TEST(Baudot, LookupsMatchDecodeTables) {
  for (char c = 'A'; c <= 'Z'; ++c) {
    auto code = baudot_ltrs_code(c);
    ASSERT_TRUE(code) << c;
    bool figs = false;
    EXPECT_EQ(baudot_decode(*code, figs), c);
  }
  for (char c : std::string("0123456789-$',!:(\")#?&./;")) {
    auto code = baudot_figs_code(c);
    ASSERT_TRUE(code) << c;
    bool figs = true;
    EXPECT_EQ(baudot_decode(*code, figs), c);
  }
  EXPECT_EQ(baudot_ltrs_code('\n'), 2);
  EXPECT_EQ(baudot_ltrs_code('\r'), 8);
  EXPECT_EQ(baudot_ltrs_code(' '), 4);
  EXPECT_EQ(baudot_figs_code('\r'), 8);
  EXPECT_EQ(baudot_figs_code(' '), 4);
  // Newline has a code in the letters lookup only, though code 2 decodes in either case.
  for (char32_t c : {U'\n', U'A', U'%', U'*', U'+', U'<', U'=', U'>', U'\a'})
    EXPECT_FALSE(baudot_figs_code(c));
  for (char32_t c : {U'a', U'1', U'%', U'\u00e9'}) EXPECT_FALSE(baudot_ltrs_code(c));
}

TEST(TextStep, WordTest) {
  // `prev` decides doubtful words: QRT becomes 145 after 599 but stays letters after HELLO,
  // whereas TOO becomes 599 with no previous word.
  struct Case {
    const char* word;
    const char* prev;
    const char* want;  // nullptr: letters kept
  } cases[] = {
      {"TNN", "", "5NN"},      {"TOO", "", "599"},     {"TQO", "HELLO", "519"},
      {"YOU", "599", nullptr}, {"OUT", "599", nullptr}, {"PIE", "599", nullptr},
      {"QRT", "599", "145"},   {"QRT", "HELLO", nullptr}, {"QRT", "5NN", "145"},
      {"QRT", "59", "145"},    {"QRT", "145", "145"},  {"TO", "599", nullptr},
      {"TU", "599", nullptr},  {"QWERT", "599", nullptr}, {"TEST", "599", nullptr},
      {"E", "579", "3"},
  };
  for (const auto& c : cases) {
    auto got = fix_exchange_5nn(c.word, c.prev);
    if (c.want) {
      ASSERT_TRUE(got) << c.word;
      EXPECT_EQ(*got, c.want) << c.word;
    } else {
      EXPECT_FALSE(got) << c.word << " -> " << got.value_or("");
    }
  }
  EXPECT_EQ(ltrs_to_figs_word("QWERTYUIOP"), "1234567890");
  // N has no digit in this mapping, so TNN becomes 5NN by another rule of fix_exchange_5nn.
  EXPECT_FALSE(ltrs_to_figs_word("TNN"));
}

TEST(TextStep, BlocksAndWords) {
  RttyTextStep st;
  EXPECT_EQ(rtty_text_step(st, "TNN ", 100, 48000), "5NN ");
  EXPECT_EQ(st.prev_word, "5NN");
  EXPECT_EQ(rtty_text_step(st, "TOO ", 100, 48000), "599 ");
  EXPECT_EQ(rtty_text_step(st, "QRT ", 100, 48000), "145 ");
  EXPECT_EQ(rtty_text_step(st, "YOU ", 100, 48000), "YOU ");
  EXPECT_EQ(rtty_text_step(st, "HELLO QRT ", 100, 48000), "HELLO QRT ");
  // A run that continues with a word character leaves unchanged, in the same block.
  EXPECT_EQ(rtty_text_step(st, "TES", 100, 48000), "TES");
  // TES has already left, so this T completes TEST across two blocks instead of starting a new
  // held run.
  EXPECT_EQ(rtty_text_step(st, "T\n", 100, 48000), "T\n");
  EXPECT_EQ(st.prev_word, "TEST");
  // A digit-first word is never held.
  EXPECT_EQ(rtty_text_step(st, "5NN", 100, 48000), "5NN");
  EXPECT_EQ(rtty_text_step(st, " ", 100, 48000), " ");
  EXPECT_EQ(st.prev_word, "5NN");
}

TEST(TextStep, HeldRunWaitsForWordEndOrOneQuietSecond) {
  RttyTextStep st;
  EXPECT_EQ(rtty_text_step(st, "TO", 480, 48000), "");
  EXPECT_EQ(rtty_text_step(st, "O", 480, 48000), "");
  EXPECT_EQ(rtty_text_step(st, " ", 480, 48000), "599 ");

  RttyTextStep quiet;
  EXPECT_EQ(rtty_text_step(quiet, "TOO", 480, 48000), "");
  EXPECT_EQ(rtty_text_step(quiet, "", 24000, 48000), "");
  // 24000 + 23999 is one sample short of a second; the 480 samples that came with the text do not
  // count.
  EXPECT_EQ(rtty_text_step(quiet, "", 23999, 48000), "");
  EXPECT_EQ(rtty_text_step(quiet, "", 1, 48000), "TOO");
  EXPECT_EQ(quiet.word, "TOO");
  // The word goes on as letters; it was not held again.
  EXPECT_EQ(rtty_text_step(quiet, "T ", 480, 48000), "T ");
  EXPECT_EQ(quiet.prev_word, "TOOT");

  // Text arriving resets the quiet count.
  RttyTextStep reset;
  EXPECT_EQ(rtty_text_step(reset, "T", 480, 48000), "");
  EXPECT_EQ(rtty_text_step(reset, "", 40000, 48000), "");
  EXPECT_EQ(rtty_text_step(reset, "O", 480, 48000), "");
  EXPECT_EQ(rtty_text_step(reset, "", 40000, 48000), "");
  // Only the 40000 + 8000 samples since the O count.
  EXPECT_EQ(rtty_text_step(reset, "", 8000, 48000), "TO");
}

}  // namespace
}  // namespace zuv
