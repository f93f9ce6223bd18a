// Floating-point to integer conversion that never overflows: values beyond the integer's range
// give its nearest end, NaN gives 0, and the fraction is cut off (toward zero). A plain cast of
// such values is undefined in C++; every such conversion of outside or computed values goes here.
#pragma once

#include <cmath>
#include <concepts>
#include <limits>

namespace zuv {

template <std::integral I, std::floating_point F>
I saturating_cast(F value) {
  if (std::isnan(value)) return 0;
  // The integer's ends as floats: the upper end rounds up to a power of two, so compare with >=.
  constexpr F lo = static_cast<F>(std::numeric_limits<I>::min());
  constexpr F hi = static_cast<F>(std::numeric_limits<I>::max());
  if (value <= lo) return std::numeric_limits<I>::min();
  if (value >= hi) return std::numeric_limits<I>::max();
  return static_cast<I>(value);
}

}  // namespace zuv
