// How a recording's files are named: the date texts of its start instant, the character filter
// for folder and file names, the day and band folders and the stem shared by every file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace zuv {

struct UtcDateParts {
  std::string compact_date;  // 20261017
  std::string compact_time;  // 0805
  std::string full_text;     // 2026-10-17 08:05:09 UTC
};

// Seconds since 1970-01-01 00:00:00 UTC, proleptic Gregorian calendar.
UtcDateParts utc_date_parts(uint64_t seconds);

// ASCII letters, digits, "-" and "." stay; every other character (whatever its length in bytes,
// and every byte that is not part of valid UTF-8) becomes one "_".
std::string char_filter_recorder(std::string_view text);

// "2026-10-17" from the compact date.
std::string recorder_day_folder(std::string_view compact_date);

// The band trimmed and filtered; "other" when nothing usable is left, and also for "." and ".."
// and for a band holding a path separator, so that no band can name a folder outside the day's.
std::string recorder_band_folder(std::string_view band);

// "{date}_{time}Z" followed by "_" and each filtered part that is not empty.
std::string recorder_stem_base(const UtcDateParts& when, std::span<const std::string> parts);

// The stem itself when no file of it exists in the folder (suffixes "mp3", "wav", "info.txt",
// "txt", "std.txt", "dx.txt", "iq.wav", "iq.txt"), else the stem with "-2", "-3", … , the first
// that is free.
std::string recorder_unique_stem(const std::filesystem::path& folder, const std::string& stem);

}  // namespace zuv
