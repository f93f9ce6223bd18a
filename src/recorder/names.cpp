/*
 * Turns a start instant, a band and free text parts into the folder and file names of one
 * recording. The date texts come first, since the day folder and the stem are built from them. The
 * search for a free stem comes last, because it needs the finished folder, and it alone looks at
 * the disk.
 */
#include "recorder/names.h"

#include <fmt/format.h>

#include "common/unicode_space.h"

namespace zuv {

namespace fs = std::filesystem;

UtcDateParts utc_date_parts(uint64_t seconds) {
  const int64_t days = static_cast<int64_t>(seconds / 86400);
  const uint64_t s = seconds % 86400;
  // Days to civil date, eras of 146097 days; day 0 is 1970-01-01.
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Years run from March here, so a leap day comes last. Day 20743 gives era 5, doe 9726, yoe 26
  // and doy 230; mp is then 7, the day 230 - 214 + 1 = 17 and the month 10, hence 2026-10-17.
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February still belong to the March-based year before, so they need one year more.
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  const uint64_t hh = s / 3600, mm = (s % 3600) / 60, ss = s % 60;
  return UtcDateParts{
      fmt::format("{:04}{:02}{:02}", year, month, day),
      fmt::format("{:02}{:02}", hh, mm),
      fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02} UTC", year, month, day, hh, mm, ss),
  };
}

std::string char_filter_recorder(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.';
    if (keep) {
      out.push_back(c);
      ++i;
      continue;
    }
    char32_t cp;
    const size_t n = detail::utf8_decode_at(text, i, cp);
    out.push_back('_');
    // At least one byte is passed each time, or an undecodable byte would hold the loop forever.
    i += n == 0 ? 1 : n;
  }
  return out;
}

std::string recorder_day_folder(std::string_view d) {
  return fmt::format("{}-{}-{}", d.substr(0, 4), d.substr(4, 2), d.substr(6));
}

std::string recorder_band_folder(std::string_view band) {
  const std::string_view trimmed = trim_unicode(band);
  // Tested before the filter, which would turn "a/b" into the acceptable name "a_b".
  if (trimmed.find('/') != std::string_view::npos || trimmed.find('\\') != std::string_view::npos) return "other";
  std::string name = char_filter_recorder(trimmed);
  if (name.empty() || name.find_first_not_of('_') == std::string::npos || name == "." || name == "..")
    return "other";
  return name;
}

// Parts "20m", "" and "CQ DX" at 08:05 give "20261017_0805Z_20m_CQ_DX"; the empty one adds no
// second "_".
std::string recorder_stem_base(const UtcDateParts& when, std::span<const std::string> parts) {
  std::string stem = when.compact_date + "_" + when.compact_time + "Z";
  for (const std::string& part : parts) {
    std::string filtered = char_filter_recorder(part);
    if (filtered.empty()) continue;
    stem += '_';
    stem += filtered;
  }
  return stem;
}

std::string recorder_unique_stem(const fs::path& folder, const std::string& stem) {
  // Every file a recording may make: its files are created exclusively, so a stem with any of
  // them already present (a file, a link, a FIFO) would end the recording at that file.
  static constexpr std::string_view kSuffixes[] = {"mp3",     "wav",    "info.txt", "txt",
                                                   "std.txt", "dx.txt", "iq.wav",   "iq.txt"};
  auto taken = [&](const std::string& candidate) {
    for (std::string_view suffix : kSuffixes) {
      std::error_code ec;
      // A dangling link still holds the name.
      const auto st = fs::symlink_status(folder / fmt::format("{}.{}", candidate, suffix), ec);
      // A status that cannot be read counts as free, so an unreadable folder ends the search
      // instead of numbering without end.
      if (st.type() != fs::file_type::not_found && st.type() != fs::file_type::none) return true;
    }
    return false;
  };
  std::string candidate = stem;
  // Each number is put on the original stem, so suffixes do not pile up as "-2-3".
  for (uint64_t n = 2; taken(candidate); ++n) candidate = fmt::format("{}-{}", stem, n);
  return candidate;
}

}  // namespace zuv
