/*
 * Checks that a Result holds either its value or the text given to fail, and that a default Status
 * counts as success.
 */
#include "common/result.h"

#include <gtest/gtest.h>

namespace zuv {
namespace {

Result<int> half(int v) {
  if (v % 2 != 0) return fail("odd: " + std::to_string(v));
  return v / 2;
}

TEST(Result, CarriesValueOrError) {
  auto a = half(8);
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(*a, 4);
  auto b = half(3);
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error(), "odd: 3");
  Status s = fail("x");
  EXPECT_FALSE(s);
  EXPECT_TRUE(Status{});
}

}  // namespace
}  // namespace zuv
