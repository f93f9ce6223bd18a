// What the simulated cluster says: its banner and prompts, spot lines in the shapes real clusters
// send, and the escapes understood in control lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace clustersim {

// The canned spot lines, cycled through by "spot" and the periodic spots.
std::string canned_spot(uint64_t n);
// The n-th line of a flood: always a spot line, with a call and frequency of its own.
std::string flood_spot(uint64_t n);
// A line end for the n-th line of a mixed flood: CR LF, LF or LF CR.
std::string_view mixed_ending(uint64_t n);

// C-style escapes of a control line: \r \n \t \\ \xHH.
std::string unescape(std::string_view text);

}  // namespace clustersim
