// The two LoTW lists: the activity list (CSV: call, date of the last upload, more fields) and the
// plain user list (calls separated by white space, no dates).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zuv {

// Lines at LF (a CR before it dropped); a line without a comma is skipped; the call before the
// first comma must pass the known-call rule and the date after it (trimmed, up to the second comma)
// must not be earlier than the cutoff. File order, duplicates kept.
std::vector<std::string> lotw_csv_active_calls(std::string_view text, std::string_view cutoff);

// Every piece between runs of Unicode white space that passes the known-call rule.
std::vector<std::string> lotw_txt_calls(std::string_view text);

}  // namespace zuv
