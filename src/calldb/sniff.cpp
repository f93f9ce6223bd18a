/*
 * Tests downloaded bodies in two depths: the sniffs look only at the beginning, the verifies go
 * through the content with the same readers the loader uses.
 */
#include "calldb/sniff.h"

#include <algorithm>
#include <array>

#include "calldb/clublog_list.h"
#include "common/unicode_space.h"
#include "zip/zip_reader.h"

namespace zuv {

bool sniff_lotw_csv(std::string_view body) {
  const std::string_view head = body.substr(0, 4096);
  // At least 21 commas are needed within the first 4096 bytes.
  return std::count(head.begin(), head.end(), ',') > 20;
}

bool sniff_lotw_txt(std::string_view body) { return body.starts_with("LOTW"); }

bool sniff_zip(std::string_view body) { return body.starts_with("PK"); }

bool sniff_ascii(std::string_view body) {
  const std::string_view head = body.substr(0, 200);
  return std::none_of(head.begin(), head.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

Status verify_utf8_text(std::string_view body) {
  if (!is_valid_utf8(body)) return fail("not UTF-8 text");
  return {};
}

Status verify_clublog_zip(std::string_view body) {
  constexpr std::array<std::string_view, 1> kWanted = {"*.json"};
  auto entry = zip_read_entry(body, kWanted);
  if (!entry) return Err{entry.error()};
  // Only the parse result matters here. The cutoff sorts before ordinary dates, and the calls are
  // not counted, so a well-formed list without any active call passes too.
  auto calls = clublog_active_calls(entry->data, "0000-00-00");
  if (!calls) return fail("clublog json: " + calls.error());
  return {};
}

}  // namespace zuv
