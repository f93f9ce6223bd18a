// The plain rules of the country file that need no network and no files: the validity rule, the
// text out of an archive, and the archive dates named on a listing page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace zuv {

// The largest country-file text the program keeps: what one reply to the page can carry as the
// cache's text (a real BIG CTY file is about 1 MB).
Status cty_fits(std::string_view text);

// More than 20000 bytes, more than 200 ";" and the text "United States" (case as written).
bool cty_looks_valid(std::string_view text);

// The text of the archive's "cty.dat", else "bigcty.dat", else first "*.dat" (invalid UTF-8
// replaced by U+FFFD); the ZIP reader's text on failure. An entry or a text larger than a country
// file may be is refused with "zip: {name}: …" before it is built whole.
Result<std::string> cty_extract_dat(std::string_view archive);

// The dates YYYYMMDD of every "bigcty-YYYYMMDD.zip" named on a page (extension in any case), each
// once, newest first. Linear in the page (a sort of the dates found), for pages of any size.
std::vector<std::string> bigcty_zip_names(std::string_view page);

// The most a listing page may hold: a real one is tens of kilobytes.
inline constexpr uint64_t kCtyListingPageMaxBytes = 16ull << 20;

}  // namespace zuv
