/*
 * Normalizes call texts and makes the YYYY-MM-DD dates that the list readers compare with the
 * activity cutoff.
 */
#include "calldb/known_call.h"

#include <sys/stat.h>

#include <algorithm>

#include "common/unicode_space.h"
#include "scp/scp_file.h"

namespace zuv {

std::optional<std::string> normalize_known_call(std::string_view text) {
  const std::string_view t = trim_unicode(text);
  // Lengths are counted in bytes after trimming, before any character is examined.
  if (t.size() < 3 || t.size() > 12) return std::nullopt;
  std::string call(t);
  bool letter = false, digit = false;
  for (char& c : call) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') letter = true;
    else if (c >= '0' && c <= '9') digit = true;
    else return std::nullopt;
  }
  if (!letter || !digit) return std::nullopt;
  return call;
}

std::string activity_cutoff(int64_t now_unix) {
  // With now_unix 100000000 the difference is 5392000 seconds, which gives 1970-03-04.
  return date_text_from_unix(now_unix < kActivitySeconds ? 0 : now_unix - kActivitySeconds);
}

// Byte order matches date order for zero-padded YYYY-MM-DD texts; an empty date is earlier than
// any non-empty cutoff.
bool date_not_before(std::string_view date, std::string_view cutoff) { return !(date < cutoff); }

std::string file_mtime_date(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || st.st_mtime < 0) return {};
  return date_text_from_unix(static_cast<int64_t>(st.st_mtime));
}

}  // namespace zuv
