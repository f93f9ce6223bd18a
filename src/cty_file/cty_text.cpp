/*
 * Judges country-file text and finds where to get it, as functions over memory that share no
 * state. A listing page goes in and sorted dates come out; an archive goes in and one bounded
 * UTF-8 text comes out. The size limit applies while unpacking, again while decoding, and once
 * more in cty_fits, which also counts the text's size as JSON. Extraction does not apply the
 * validity rule, so cty_looks_valid and cty_fits are separate steps for the caller.
 */
#include "cty_file/cty_text.h"

#include <algorithm>
#include <array>
#include <functional>

#include <fmt/format.h>

#include "common/transfer_limits.h"
#include "common/unicode_space.h"
#include "json/write.h"
#include "zip/zip_reader.h"

namespace zuv {

namespace {

constexpr size_t kMaxCtyBytes = limits::kMaxTextFileBytes;
constexpr size_t kMaxCtyJsonBytes = limits::kMaxMessageBytes - limits::kMessageEnvelopeBytes;

}  // namespace

Status cty_fits(std::string_view text) {
  if (text.size() > kMaxCtyBytes)
    return fail(fmt::format("too large ({} bytes, at most {})", text.size(), kMaxCtyBytes));
  // Escaping lengthens the text: a quote or a line break takes two bytes in JSON, so a text within
  // the byte limit can still overflow a message.
  if (const size_t as_json = json::string_size(text); as_json > kMaxCtyJsonBytes)
    return fail(fmt::format("too large to send ({} bytes as JSON text, at most {})", as_json, kMaxCtyJsonBytes));
  return {};
}

bool cty_looks_valid(std::string_view text) {
  return text.size() > 20000 && std::count(text.begin(), text.end(), ';') > 200 &&
         text.find("United States") != std::string_view::npos;
}

Result<std::string> cty_extract_dat(std::string_view archive) {
  constexpr std::array<std::string_view, 3> kWanted = {"cty.dat", "bigcty.dat", "*.dat"};
  auto entry = zip_read_entry(archive, kWanted, kMaxCtyBytes);
  if (!entry) return Err{entry.error()};
  // Each invalid byte becomes three: the text is bounded as it is made, not after.
  auto text = to_utf8_lossy_within(entry->data, kMaxCtyBytes);
  if (!text)
    return fail(fmt::format("zip: {}: text larger than {} bytes", entry->name, kMaxCtyBytes));
  return std::move(*text);
}

std::vector<std::string> bigcty_zip_names(std::string_view page) {
  static constexpr std::string_view kPrefix = "bigcty-";
  // Every date as a number first (duplicates too), then one sort: a page naming hundreds of
  // thousands of archives costs milliseconds, not a comparison with every date found before.
  std::vector<uint32_t> found;
  // The search resumes right after the prefix, so in "bigcty-bigcty-20240101.zip" the first hit
  // fails on its letters and the second is still found.
  for (size_t at = page.find(kPrefix); at != std::string_view::npos; at = page.find(kPrefix, at + kPrefix.size())) {
    const size_t digits = at + kPrefix.size();
    // The whole prefix matched, so the subtraction cannot wrap. Without these 12 characters, ext
    // below could be shorter than the four characters that are indexed.
    if (page.size() - digits < 12) continue;  // 8 digits and ".zip"
    uint32_t date = 0;
    bool all_digits = true;
    for (char c : page.substr(digits, 8)) {
      if (c < '0' || c > '9') {
        all_digits = false;
        break;
      }
      date = date * 10 + static_cast<uint32_t>(c - '0');
    }
    if (!all_digits) continue;
    const std::string_view ext = page.substr(digits + 8, 4);
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (ext[0] != '.' || lower(ext[1]) != 'z' || lower(ext[2]) != 'i' || lower(ext[3]) != 'p') continue;
    found.push_back(date);
  }
  std::sort(found.begin(), found.end(), std::greater<>());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  std::vector<std::string> dates;
  dates.reserve(found.size());
  for (uint32_t d : found) {
    std::string text(8, '0');
    // Digits are filled in from the right over zeros, so 240101 becomes "00240101"; d is a copy,
    // and dividing it leaves `found` alone.
    for (int k = 7; k >= 0; --k, d /= 10) text[static_cast<size_t>(k)] = static_cast<char>('0' + d % 10);
    dates.push_back(std::move(text));
  }
  return dates;
}

}  // namespace zuv
