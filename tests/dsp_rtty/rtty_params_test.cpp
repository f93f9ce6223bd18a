/*
 * Exercises the shared RTTY settings holder: setters that accept or refuse tones, baud rate and
 * squelch, a read that hands back the settings as one struct, and their JSON and text forms. The
 * tests that write start from a fresh holder, call a setter, then read back both the settings and
 * the generation counter. That counter starts at 1 and rises by one per accepted write, which is
 * how a refusal is told from a write that stored equal values. The last test runs both setters
 * from two threads on one holder.
 */
#include "dsp/rtty/rtty_params.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

namespace zuv {
namespace {

TEST(RttyParams, FreshHolderHasDefaultsAndGenerationOne) {
  auto s = rtty_shared_new();
  RttyParams p = rtty_params_read(*s);
  EXPECT_EQ(p.mark_hz, 2125.0f);
  EXPECT_EQ(p.space_hz, 2295.0f);
  EXPECT_EQ(p.baud, 45.45f);
  EXPECT_EQ(p.tx_mark_hz, 2125.0f);
  EXPECT_EQ(p.tx_space_hz, 2295.0f);
  EXPECT_EQ(p.squelch, 65.0f);
  EXPECT_EQ(s->generation.load(), 1u);
  // The text is compared whole, so key order and number format count too. The float 45.45f widened
  // to double would print as 45.45000076..., and nlohmann prints a stored double 2125 as 2125.0,
  // so the values must reach the JSON in their short decimal form.
  EXPECT_EQ(get_rtty_config(*s)->dump(),
            R"({"mark_hz":2125,"space_hz":2295,"baud":45.45,"tx_mark_hz":2125,)"
            R"("tx_space_hz":2295,"squelch":65})");
}

TEST(RttyParams, JsonWritesNonFiniteAsNull) {
  RttyParams p;
  p.squelch = std::numeric_limits<float>::quiet_NaN();
  p.baud = std::numeric_limits<float>::infinity();
  auto j = rtty_params_json(p);
  // The stored value itself must be null; a NaN kept as a number would turn into null only when
  // dumped and would fail here.
  EXPECT_TRUE(j["squelch"].is_null());
  EXPECT_TRUE(j["baud"].is_null());
}

TEST(RttyParams, FloatTextIsShortestWithoutExponent) {
  EXPECT_EQ(float_text(45.45f), "45.45");
  EXPECT_EQ(float_text(2125.0f), "2125");
  EXPECT_EQ(float_text(4.99f), "4.99");
  // The float nearest 1e20 is really 100000002004087734272. Shortest form keeps just the digits
  // needed to get the same float back, here a single 1, and fills up with zeros.
  EXPECT_EQ(float_text(1e20f), "100000000000000000000");
  EXPECT_EQ(float_text(-1.0f), "-1");
  EXPECT_EQ(float_text(0.00012f), "0.00012");
  EXPECT_EQ(float_text(0.0f), "0");
  EXPECT_EQ(float_text(100.5f), "100.5");
  EXPECT_EQ(float_text(std::numeric_limits<float>::quiet_NaN()), "NaN");
}

TEST(RttyParams, SetConfigTransmitTonesDefaultToReceiveTones) {
  auto s = rtty_shared_new();
  ASSERT_TRUE(set_rtty_config(*s, 1000, 1170, 50, std::nullopt, std::nullopt).ok());
  RttyParams p = rtty_params_read(*s);
  EXPECT_EQ(p.tx_mark_hz, 1000.0f);
  EXPECT_EQ(p.tx_space_hz, 1170.0f);
  EXPECT_EQ(p.squelch, 65.0f);
  // Each transmit tone falls back on its own: the mark is given as 1500, while the missing space
  // takes the receive space of 1170.
  ASSERT_TRUE(set_rtty_config(*s, 1000, 1170, 50, 1500.0f, std::nullopt).ok());
  p = rtty_params_read(*s);
  EXPECT_EQ(p.tx_mark_hz, 1500.0f);
  EXPECT_EQ(p.tx_space_hz, 1170.0f);
  auto j = *get_rtty_config(*s);
  EXPECT_EQ(j["mark_hz"], 1000.0);
  EXPECT_EQ(j["space_hz"], 1170.0);
  EXPECT_EQ(j["squelch"], 65.0);
}

TEST(RttyParams, SetConfigRefusalsChangeNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The rows sit on the limits: a tone of exactly 50 is refused and 50.01 accepted, while baud 5
  // and 300 are both still accepted. In the transmit rows the message shows the filled-in tone, so
  // defaults are applied before the range check.
  struct Case {
    float mark, space, baud;
    std::optional<float> tx_mark, tx_space;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {50, 2295, 45.45f, {}, {}, "tones out of range: mark=50 space=2295"},
      {2125, 20000, 45.45f, {}, {}, "tones out of range: mark=2125 space=20000"},
      {50.01f, 2295, 45.45f, {}, {}, nullptr},
      {nan, 2295, 45.45f, {}, {}, "tones out of range: mark=NaN space=2295"},
      {2125, 2295, 5, {}, {}, nullptr},
      {2125, 2295, 300, {}, {}, nullptr},
      {2125, 2295, 4.99f, {}, {}, "baud out of range: 4.99"},
      {2125, 2295, 300.01f, {}, {}, "baud out of range: 300.01"},
      {1000, 1170, 45.45f, {}, 25000.0f, "tx tones out of range: mark=1000 space=25000"},
      {1000, 1170, 45.45f, 50.0f, {}, "tx tones out of range: mark=50 space=1170"},
  };
  for (const auto& c : cases) {
    auto s = rtty_shared_new();
    auto r = set_rtty_config(*s, c.mark, c.space, c.baud, c.tx_mark, c.tx_space);
    if (c.error) {
      ASSERT_FALSE(r.ok()) << c.error;
      EXPECT_EQ(r.error(), c.error);
      EXPECT_EQ(s->generation.load(), 1u);
      EXPECT_EQ(rtty_params_read(*s).mark_hz, 2125.0f);
    } else {
      EXPECT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(s->generation.load(), 2u);
    }
  }
}

TEST(RttyParams, SquelchRangeAndFieldsKept) {
  auto s = rtty_shared_new();
  ASSERT_TRUE(set_rtty_config(*s, 1000, 1170, 50, std::nullopt, std::nullopt).ok());
  for (float ok : {0.0f, 100.0f}) EXPECT_TRUE(set_rtty_squelch(*s, ok).ok());
  for (float bad : {-1.0f, 100.5f}) {
    auto r = set_rtty_squelch(*s, bad);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "squelch out of range: " + float_text(bad));
  }
  // 1 at the start, plus one tone write and two accepted squelch writes, makes 4; the two refusals
  // add nothing.
  EXPECT_EQ(s->generation.load(), 4u);
  RttyParams p = rtty_params_read(*s);
  EXPECT_EQ(p.squelch, 100.0f);
  EXPECT_EQ(p.mark_hz, 1000.0f);
  EXPECT_EQ(p.baud, 50.0f);
}

TEST(RttyParams, SameValuesStillRaiseGeneration) {
  auto s = rtty_shared_new();
  ASSERT_TRUE(set_rtty_config(*s, 2125, 2295, 45.45f, std::nullopt, std::nullopt).ok());
  ASSERT_TRUE(set_rtty_config(*s, 2125, 2295, 45.45f, std::nullopt, std::nullopt).ok());
  // The counter tracks accepted writes, not changes, so it goes 1, 2, 3 although the settings stay
  // equal to the defaults.
  EXPECT_EQ(s->generation.load(), 3u);
}

TEST(RttyParams, ConcurrentWritersKeepEachOthersFields) {
  auto s = rtty_shared_new();
  // Each setter must carry over the fields it does not set. Were reading and storing not one step,
  // one thread could put back an old value of the other's field or lose a count.
  std::thread a([&] {
    for (int i = 0; i < 2000; ++i) (void)set_rtty_config(*s, 1000, 1170, 45.45f, {}, {});
  });
  std::thread b([&] {
    for (int i = 0; i < 2000; ++i) (void)set_rtty_squelch(*s, 10);
  });
  a.join();
  b.join();
  RttyParams p = rtty_params_read(*s);
  EXPECT_EQ(p.mark_hz, 1000.0f);
  EXPECT_EQ(p.squelch, 10.0f);
  // 1 + 2000 + 2000: a single lost write would leave the total short.
  EXPECT_EQ(s->generation.load(), 4001u);
}

}  // namespace
}  // namespace zuv
