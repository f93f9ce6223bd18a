// Character error rate: edit distance between the sent and the copied text over the sent
// length, after white space is normalised (runs become one space, ends trimmed).
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

namespace rttyq {

inline std::string normalise_space(std::string_view s) {
  std::string out;
  bool gap = false;
  for (char c : s) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      gap = !out.empty();
      continue;
    }
    if (gap) out += ' ';
    gap = false;
    out += c;
  }
  return out;
}

inline size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diag = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

inline double cer(std::string_view sent, std::string_view copied) {
  const std::string a = normalise_space(sent), b = normalise_space(copied);
  if (a.empty()) return b.empty() ? 0.0 : 1.0;
  return static_cast<double>(edit_distance(a, b)) / static_cast<double>(a.size());
}

// Ideal non-coherent binary FSK with perfect bit and character timing: bit error rate
// 0.5*exp(-Eb/2N0), where Eb/N0 = SNR(2500 Hz) * 2500 / baud; a character is wrong when any of
// its five data bits is.
inline double ideal_ncfsk_cer(double snr_db, double baud) {
  const double ebn0 = std::pow(10.0, snr_db / 10.0) * 2500.0 / baud;
  const double ber = 0.5 * std::exp(-ebn0 / 2.0);
  return 1.0 - std::pow(1.0 - ber, 5.0);
}

}  // namespace rttyq
