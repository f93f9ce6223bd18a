// The Club Log user list: one JSON object mapping each call to its user record
// {"lastqso", "lastupload", "last-lotw", ...}, read member by member (the list is large).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace zuv {

// The calls active since the cutoff: keys without "_" that pass the known-call rule and whose
// record has at least one of the three fields holding a text whose date part (its first 10 bytes,
// or the whole text when shorter or cut inside a character) is not earlier than the cutoff.
// A key given twice counts with its later record. The JSON is read strictly: the top level must be
// an object, each record an object (or an array of exactly the three fields), a field given twice
// in one record is an error. Fails with the JSON reader's text.
Result<std::vector<std::string>> clublog_active_calls(std::string_view json_text, std::string_view cutoff);

}  // namespace zuv
