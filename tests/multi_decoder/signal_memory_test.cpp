// When a signal's text is worth an extraction pass, and when a call heard there is worth a spot.
#include <gtest/gtest.h>

#include "dsp/multi_decoder/signal_memory.h"

namespace zuv {
namespace {

using namespace std::chrono_literals;

TEST(SignalMemory, OneFinalisingPassPerSilence) {
  const Instant t0 = std::chrono::steady_clock::now();
  Instant last_text = t0;
  bool finalised = true;
  EXPECT_FALSE(signal_text_due(false, last_text, finalised, t0 + 5s));  // silent from the start
  EXPECT_TRUE(signal_text_due(true, last_text, finalised, t0 + 6s));
  EXPECT_FALSE(finalised);
  EXPECT_FALSE(signal_text_due(false, last_text, finalised, t0 + 7999ms));
  EXPECT_TRUE(signal_text_due(false, last_text, finalised, t0 + 8s));  // 2 s after the text
  EXPECT_TRUE(finalised);
  EXPECT_FALSE(signal_text_due(false, last_text, finalised, t0 + 9s));
  EXPECT_FALSE(signal_text_due(false, last_text, finalised, t0 + 60s));
}

TEST(SignalMemory, ACallIsRepeatedOnlyWhenNewTurnedSureOrAfter20s) {
  const Instant t0 = std::chrono::steady_clock::now();
  std::optional<std::string> call;
  bool sure = false;
  Instant last = t0 - 20s;
  struct Step {
    int at_ms;
    const char* heard;
    bool sure;
    bool spotted;
  };
  const Step steps[] = {
      {0, "K1AR", false, true},       // new
      {1000, "K1AR", false, false},   // the same every second
      {2000, "K1AR", true, true},     // turned sure
      {3000, "K1AR", false, false},   // unsure again: nothing, the memory stays sure
      {22000, "K1AR", true, false},   // exactly 20 s: not yet
      {22001, "K1AR", true, true},    // more than 20 s
      {22500, "K3LR", false, true},   // another call
      {23000, "K1AR", false, true},   // and back
  };
  for (const Step& s : steps) {
    EXPECT_EQ(signal_spot_due(call, sure, last, s.heard, s.sure, t0 + std::chrono::milliseconds(s.at_ms)), s.spotted)
        << s.at_ms;
  }
  EXPECT_EQ(call, "K1AR");
  EXPECT_FALSE(sure);
}

}  // namespace
}  // namespace zuv
