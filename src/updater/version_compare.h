// Comparing two version texts the way the maker numbers its releases: "2.1.10" is newer than
// "2.1.9", "v2.2" newer than "2.1.9", "2.1.9-beta" not newer than "2.1.9" (a piece that is not a
// number counts 0).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace zuv::updater {

// White space (Unicode) trimmed, every leading "v"/"V" removed, split at ".", "-" and "+" (empty
// pieces count); a piece of decimal digits that fits in 64 bits is its value, any other piece 0.
std::vector<uint64_t> version_numbers(std::string_view text);

// True when `remote` names a later version than `current` (missing positions count 0).
bool is_newer_version(std::string_view remote, std::string_view current);

}  // namespace zuv::updater
