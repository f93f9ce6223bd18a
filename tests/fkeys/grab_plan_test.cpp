// Which keys are grabbed for which flags, and one press per held key.
#include <gtest/gtest.h>

#include "fkeys/fkeys.h"
#include "fkeys/grab_plan.h"

using namespace zuv::fkeys;

// Checks three parts of function-key handling as plain data: the JSON text of an event, the grabs
// that a set of flags asks for, and the presses that the latch lets through. They share one key
// numbering, in which 0 is Escape and 5 is F5. The latch takes the flags with each press, so its
// answer depends on them as well as on which keys are held.
TEST(FKeyPayload, KeyTextAndMemberOrder) {
  EXPECT_EQ(fkey_event_json({5, true}).dump(), R"({"key":"F5","ctrl":true})");
  EXPECT_EQ(fkey_event_json({12, false}).dump(), R"({"key":"F12","ctrl":false})");
  EXPECT_EQ(fkey_event_json({0, false}).dump(), R"({"key":"Escape","ctrl":false})");
}

TEST(GrabPlan, SlotsAndWantedStateFollowTheFlags) {
  const auto slots = grab_slots();
  struct Case {
    FKeyFlags flags;
    int fkeys, ctrl_row, escape;  // how many of each group are wanted
  };
  // The flags read in order as global, Ctrl row and on air; {true, false, true} wants twelve plain
  // keys and Escape.
  const Case cases[] = {
      {{false, false, false}, 0, 0, 0},
      {{false, true, true}, 0, 0, 0},  // nothing at all unless global
      {{true, false, false}, 12, 0, 0},
      {{true, true, false}, 12, 12, 0},
      {{true, false, true}, 12, 0, 1},
      {{true, true, true}, 12, 12, 1},
  };
  for (const auto& c : cases) {
    const auto wanted = wanted_grabs(c.flags);
    int f = 0, cr = 0, e = 0;
    for (int i = 0; i < kGrabCount; ++i) {
      if (!wanted[i]) continue;
      // Key 0 is tested first, so Escape is counted apart whatever its ctrl value.
      if (slots[i].key == 0) ++e;
      else if (slots[i].ctrl) ++cr;
      else ++f;
    }
    EXPECT_EQ(f, c.fkeys);
    EXPECT_EQ(cr, c.ctrl_row);
    EXPECT_EQ(e, c.escape);
  }
  EXPECT_EQ(slots[0].id, 1);
  EXPECT_EQ(slots[1].id, 101);
  EXPECT_EQ(slots[23].id, 112);
  EXPECT_EQ(slots[24].id, 200);
}

TEST(KeyLatch, HeldKeyGivesOnePressUntilReleased) {
  KeyLatch latch;
  const FKeyFlags global{true, true, false};
  auto first = latch.press(5, false, global);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->key, 5);
  EXPECT_FALSE(latch.press(5, false, global));  // repeats while held
  // The latch is per key, not per combination: adding Ctrl while F5 is held gives no second press.
  EXPECT_FALSE(latch.press(5, true, global));
  EXPECT_TRUE(latch.release(5));
  EXPECT_FALSE(latch.release(5));
  EXPECT_TRUE(latch.press(5, false, global));
  EXPECT_TRUE(latch.press(6, false, global)) << "other keys have their own latch";
}

TEST(KeyLatch, FlagsDecideEvenWhileAGrabIsStillActive) {
  KeyLatch latch;
  EXPECT_FALSE(latch.press(5, false, {false, true, true}));
  EXPECT_FALSE(latch.press(5, true, {true, false, false})) << "Ctrl row off";
  // Key 5 was refused twice above and never released, so a refused press must not latch the key.
  auto ctrl = latch.press(5, true, {true, true, false});
  ASSERT_TRUE(ctrl);
  EXPECT_TRUE(ctrl->ctrl);
  EXPECT_FALSE(latch.press(0, false, {true, true, false})) << "Escape only on air";
  EXPECT_FALSE(latch.press(0, true, {true, true, true})) << "never Ctrl+Escape";
  auto esc = latch.press(0, false, {true, false, true});
  ASSERT_TRUE(esc);
  EXPECT_EQ(esc->key, 0);
  EXPECT_FALSE(esc->ctrl);
}
