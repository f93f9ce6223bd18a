// The plain rules of the country file that need no network and no files: the validity rule, the
// text out of an archive, and the archive dates named on a listing page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace zuv {

// More than 20000 bytes, more than 200 ";" and the text "United States" (case as written).
bool cty_looks_valid(std::string_view text);

// The text of the archive's "cty.dat", else "bigcty.dat", else first "*.dat" (invalid UTF-8
// replaced by U+FFFD); the ZIP reader's text on failure.
Result<std::string> cty_extract_dat(std::string_view archive);

// The dates YYYYMMDD of every "bigcty-YYYYMMDD.zip" named on a page (extension in any case), each
// once, newest first.
std::vector<std::string> bigcty_zip_names(std::string_view page);

}  // namespace zuv
