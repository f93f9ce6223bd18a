// The call-history files the program carries, written into the CALLHISTORY folder when missing.
#pragma once

#include <array>
#include <string_view>

namespace zuv {

struct CallHistorySeed {
  std::string_view name;
  std::string_view content;  // the file's bytes (UTF-8, CR LF)
};

// In the order in which they are written.
const std::array<CallHistorySeed, 9>& callhistory_seeds();

}  // namespace zuv
