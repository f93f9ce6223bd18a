#include "cty_file/cty_text.h"

#include <algorithm>
#include <array>
#include <functional>

#include "scp/unicode_space.h"
#include "zip/zip_reader.h"

namespace zuv {

bool cty_looks_valid(std::string_view text) {
  return text.size() > 20000 && std::count(text.begin(), text.end(), ';') > 200 &&
         text.find("United States") != std::string_view::npos;
}

Result<std::string> cty_extract_dat(std::string_view archive) {
  constexpr std::array<std::string_view, 3> kWanted = {"cty.dat", "bigcty.dat", "*.dat"};
  auto entry = zip_read_entry(archive, kWanted);
  if (!entry) return Err{entry.error()};
  return to_utf8_lossy(entry->data);
}

std::vector<std::string> bigcty_zip_names(std::string_view page) {
  static constexpr std::string_view kPrefix = "bigcty-";
  auto digits_only = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  std::vector<std::string> dates;
  for (size_t at = page.find(kPrefix); at != std::string_view::npos; at = page.find(kPrefix, at + kPrefix.size())) {
    const size_t digits = at + kPrefix.size();
    if (page.size() - digits < 12) continue;  // 8 digits and ".zip"
    const std::string_view date = page.substr(digits, 8);
    if (!digits_only(date)) continue;
    std::string ext(page.substr(digits + 8, 4));
    for (char& c : ext)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (ext != ".zip") continue;
    if (std::find(dates.begin(), dates.end(), date) == dates.end()) dates.emplace_back(date);
  }
  std::sort(dates.begin(), dates.end(), std::greater<>());
  return dates;
}

}  // namespace zuv
