// Small helpers of the log commands: Unicode trimming and the wall clock in Unix milliseconds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zuv::logs {

// Removes white space in the Unicode sense (White_Space property) at both ends of UTF-8 text.
std::string trim_unicode(std::string_view s);

// The current time as Unix milliseconds (whole seconds × 1000 + sub-second ns / 1000000, rounded
// down); 0 when the clock stands before 1970.
int64_t unix_millis_now();

// The clock the log commands use; tests may replace it.
using MillisClock = int64_t (*)();

}  // namespace zuv::logs
