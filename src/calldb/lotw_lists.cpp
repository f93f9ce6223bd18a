/*
 * Scans the two LoTW lists in one pass each, over views into the text, and copies out only the
 * calls that normalize_known_call accepts.
 */
#include "calldb/lotw_lists.h"

#include "calldb/known_call.h"
#include "common/unicode_space.h"

namespace zuv {

std::vector<std::string> lotw_csv_active_calls(std::string_view text, std::string_view cutoff) {
  std::vector<std::string> calls;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t comma = line.find(',');
    if (comma == std::string_view::npos) continue;
    std::string_view date = line.substr(comma + 1);
    // Without a second comma find gives npos, and substr then keeps the rest of the line as the
    // date.
    date = date.substr(0, date.find(','));
    if (!date_not_before(trim_unicode(date), cutoff)) continue;
    if (auto call = normalize_known_call(line.substr(0, comma))) calls.push_back(std::move(*call));
  }
  return calls;
}

// For "K1ABC W2XY" the space at 5 flushes K1ABC, and the flush after the loop, at 10, yields W2XY.
std::vector<std::string> lotw_txt_calls(std::string_view text) {
  std::vector<std::string> calls;
  size_t i = 0;
  size_t piece = std::string_view::npos;  // start of the current piece
  auto flush = [&](size_t end) {
    if (piece == std::string_view::npos) return;
    if (auto call = normalize_known_call(text.substr(piece, end - piece))) calls.push_back(std::move(*call));
    piece = std::string_view::npos;
  };
  while (i < text.size()) {
    char32_t c;
    size_t n = detail::utf8_decode_at(text, i, c);
    const bool white = n != 0 && is_unicode_white_space(c);
    // Bytes that do not decode advance by one, so the loop always moves on; they stay in the
    // piece, which the known-call rule then rejects.
    if (n == 0) n = 1;
    if (white) flush(i);
    else if (piece == std::string_view::npos) piece = i;
    i += n;
  }
  flush(text.size());
  return calls;
}

}  // namespace zuv
