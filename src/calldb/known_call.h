// The rules shared by the call-database readers: which texts are known calls, the activity cutoff,
// and the dates of the files read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zuv {

// Trimmed of Unicode white space, ASCII letters upper-cased; accepted when 3 to 12 bytes of A-Z and
// 0-9 with at least one letter and one digit ("/" included, anything else rejects the call).
std::optional<std::string> normalize_known_call(std::string_view text);

// Seconds of activity that keep a call in the list: 1095 days.
inline constexpr int64_t kActivitySeconds = 94'608'000;

// The date text YYYY-MM-DD of `now` less 1095 days; 1970-01-01 when that lies before the epoch.
std::string activity_cutoff(int64_t now_unix);

// A date field against the cutoff, compared as byte strings (a prefix sorts first): true when the
// date is not earlier than the cutoff.
bool date_not_before(std::string_view date, std::string_view cutoff);

// The file's modification date (UTC) as YYYY-MM-DD; empty when its metadata cannot be read or the
// time lies before 1970.
std::string file_mtime_date(const std::filesystem::path& path);

}  // namespace zuv
