/*
 * Turns each version text into a list of numbers and compares the lists position by position; the
 * first difference decides.
 */
#include "updater/version_compare.h"

#include <algorithm>

#include "common/unicode_space.h"

namespace zuv::updater {
namespace {

uint64_t piece_value(std::string_view piece) {
  if (piece.empty()) return 0;
  uint64_t v = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return 0;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, so `v` never wraps: 18446744073709551615 still passes, while with
    // a last digit of 6 the piece counts 0.
    if (v > (UINT64_MAX - d) / 10) return 0;  // does not fit in 64 bits
    v = v * 10 + d;
  }
  return v;
}

}  // namespace

std::vector<uint64_t> version_numbers(std::string_view text) {
  text = trim_unicode(text);
  while (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  std::vector<uint64_t> out;
  size_t start = 0;
  // Runs one step past the end so that the last piece is pushed too; an empty text gives a single
  // 0.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '.' || text[i] == '-' || text[i] == '+') {
      out.push_back(piece_value(text.substr(start, i - start)));
      start = i + 1;
    }
  }
  return out;
}

bool is_newer_version(std::string_view remote, std::string_view current) {
  const auto r = version_numbers(remote);
  const auto c = version_numbers(current);
  for (size_t i = 0; i < std::max(r.size(), c.size()); ++i) {
    // Padding makes "2.1" equal to "2.1.0", so neither is newer.
    const uint64_t a = i < r.size() ? r[i] : 0;
    const uint64_t b = i < c.size() ? c[i] : 0;
    if (a != b) return a > b;
  }
  return false;
}

}  // namespace zuv::updater
