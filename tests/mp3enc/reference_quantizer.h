// A plain, slow rendering of the encoder's quantisation rules, written line by line from the rules
// themselves with no shortcuts (no bounds, no remembered regions, no cost rows): every gain of the
// binary search is fully quantised and fully counted, every split costs every candidate table.
// The encoder's fast paths must give exactly what this gives.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "mp3enc/huffman_tables.h"
#include "mp3enc/quantize.h"

namespace zuv::mp3test {

using mp3enc::QuantizedGranule;
using mp3enc::RegionLayout;

inline std::uint32_t ref_pair_cost(int t, std::uint32_t u, std::uint32_t v) {
  const mp3enc::HuffTable& h = mp3enc::kHuffTables[t];
  const std::uint32_t largest =
      t < 16 ? static_cast<std::uint32_t>(h.xlen - 1) : 15u + (1u << h.linbits) - 1u;
  // Uncodable pairs get a huge cost instead of an error, so sums stay additive. A full 288 pairs
  // at no more than 19 + 26 + 2 bits each stay below 14000, so one such pair outweighs any codable
  // choice.
  if (u > largest || v > largest) return 1048576;
  std::uint32_t cu = u, cv = v, bits = 0;
  if (t >= 16) {
    cu = std::min(u, 15u);
    cv = std::min(v, 15u);
    // A value of exactly 15 pays for linbits too, since code 15 is the escape and its linbits are
    // then zero.
    if (u > 14) bits += static_cast<std::uint32_t>(h.linbits);
    if (v > 14) bits += static_cast<std::uint32_t>(h.linbits);
  }
  bits += h.lengths[cu * static_cast<std::uint32_t>(h.xlen) + cv];
  return bits + (u != 0) + (v != 0);
}

// Lists tables in rising order, which decides ties in ref_choose. A listed table may still be too
// small, such as 17 for a maximum of 22; ref_pair_cost then prices it out.
inline std::vector<int> ref_candidates(std::uint32_t m) {
  auto range = [](int a, int b) {
    std::vector<int> v;
    for (int t = a; t <= b; ++t) v.push_back(t);
    return v;
  };
  if (m == 0) return {0};
  if (m == 1) return {1, 2, 3, 5, 6, 7, 8, 9};
  if (m == 2) return {2, 3, 5, 6, 7, 8, 9};
  if (m == 3) return {5, 6, 7, 8, 9};
  if (m <= 5) return {7, 8, 9, 10, 11, 12};
  if (m <= 7) return {10, 11, 12, 13, 15};
  if (m <= 15) return {13, 15};
  if (m == 16) return range(16, 31);
  if (m <= 22) return range(17, 31);
  return range(18, 31);
}

// Running sums of pair costs from line 0, per table with codes.
struct RefSums {
  std::vector<std::uint64_t> sum[32];
  RefSums(const std::uint32_t* q, int pairs) {
    for (int t = 0; t < 32; ++t) {
      sum[t].assign(static_cast<std::size_t>(pairs) + 1, 0);
      // These sums stay zero and would look free, so a table without codes must not be a candidate
      // for nonzero lines.
      if (mp3enc::kHuffTables[t].xlen == 0) continue;
      for (int p = 0; p < pairs; ++p)
        sum[t][p + 1] = sum[t][p] + ref_pair_cost(t, q[2 * p], q[2 * p + 1]);
    }
  }
};

// Lines [start, end): (table, bits).
inline std::pair<int, std::uint64_t> ref_choose(const RefSums& s, const std::uint32_t* q, int start, int end) {
  if (end <= start) return {0, 0};
  std::uint32_t m = 0;
  for (int i = start; i < end; ++i) m = std::max(m, q[i]);
  if (m == 0) return {0, 0};
  int best_t = -1;
  std::uint64_t best = 0;
  for (int t : ref_candidates(m)) {
    // Halving turns lines into pairs, so both bounds must be even.
    const std::uint64_t c = s.sum[t][end / 2] - s.sum[t][start / 2];
    // Strictly less, so equal costs keep the lower table number.
    if (best_t < 0 || c < best) {
      best_t = t;
      best = c;
    }
  }
  return {best_t, best};
}

inline RegionLayout ref_count1_regions(const std::uint32_t* q) {
  const int* sfb = mp3enc::kSfbLong48k;
  RegionLayout r;
  int a = 0;
  for (int i = 0; i < 576; ++i)
    if (q[i] != 0) a = i + 1;
  // Big values are counted in pairs, so the end is rounded up to an even line.
  const int e = a % 2 ? a + 1 : a;
  int start = e;
  if (a >= 3) {
    // Quadruples are laid from the end downwards, so start need not be a multiple of 4: an end of
    // 6 can give a start of 2.
    while (start >= 4 && q[start - 1] <= 1 && q[start - 2] <= 1 && q[start - 3] <= 1 && q[start - 4] <= 1)
      start -= 4;
  }
  r.big_values = start / 2;
  r.count1_end = e;
  std::uint64_t bits_a = 0, bits_b = 0;
  for (int i = start; i < e; i += 4) {
    const std::uint32_t idx = 8 * q[i] + 4 * q[i + 1] + 2 * q[i + 2] + q[i + 3];
    const std::uint32_t nonzero = (q[i] != 0) + (q[i + 1] != 0) + (q[i + 2] != 0) + (q[i + 3] != 0);
    bits_a += mp3enc::kCount1ALengths[idx] + nonzero;
    bits_b += 4 + nonzero;
  }
  // A tie selects table A, also when there are no quadruples.
  r.count1table_select = bits_b < bits_a ? 1 : 0;
  const std::uint64_t count1 = std::min(bits_a, bits_b);
  if (start == 0) {
    r.bits = static_cast<std::uint32_t>(count1);
    return r;
  }
  const int bv = start;
  const RefSums sums(q, bv / 2);
  bool have = false;
  std::uint64_t best = 0;
  for (int r0 = 0; r0 <= 15; ++r0) {
    for (int r1 = 0; r1 <= 7; ++r1) {
      // Keeps the index r0 + r1 + 2 at 22 or less, the last edge of the 22 long bands.
      if (r0 + r1 > 20) break;
      const int end0 = std::min(sfb[r0 + 1], bv);
      const int end1 = std::min(sfb[r0 + r1 + 2], bv);
      const auto t0 = ref_choose(sums, q, 0, end0);
      const auto t1 = ref_choose(sums, q, end0, end1);
      const auto t2 = ref_choose(sums, q, end1, bv);
      const std::uint64_t cost = t0.second + t1.second + t2.second + count1;
      // The first of several equally cheap splits wins, so the loop order is part of the result.
      if (!have || cost < best) {
        have = true;
        best = cost;
        r.table_select[0] = t0.first;
        r.table_select[1] = t1.first;
        r.table_select[2] = t2.first;
        r.region0_count = r0;
        r.region1_count = r1;
      }
      // Once region 1 reaches the end of the big values, a larger r1 gives the same split again.
      if (end1 >= bv) break;
    }
    if (sfb[r0 + 1] >= bv) break;
  }
  r.bits = static_cast<std::uint32_t>(std::min<std::uint64_t>(best, 0xffffffffu));
  return r;
}

// false when a value exceeds 8206.
inline bool ref_quantise(const float* x, int g, std::uint32_t* q, std::uint8_t* neg) {
  bool ok = true;
  for (int i = 0; i < 576; ++i) {
    neg[i] = x[i] < 0.0f;
    q[i] = 0;
    if (std::isnan(x[i])) continue;
    // Gain 210 scales by 1 and every 16 steps divide by 8: a line of 16 becomes 8 at gain 210 and
    // floor(1 + 0.4054) = 1 at gain 226.
    const float v = std::floor(std::pow(std::fabs(x[i]), 0.75f) *
                                   std::pow(2.0f, -0.1875f * static_cast<float>(g - 210)) +
                               0.4054f);
    // Infinities land here too. Skipping the line keeps an out-of-range float from being converted
    // to an integer.
    if (v > 8206.0f) {
      ok = false;
      continue;
    }
    q[i] = static_cast<std::uint32_t>(v);
  }
  return ok;
}

inline QuantizedGranule ref_quantize_granule(const float* x, int budget) {
  QuantizedGranule g;
  float largest = 0.0f;
  for (int i = 0; i < 576; ++i)
    if (!std::isnan(x[i])) largest = std::max(largest, std::fabs(x[i]));
  // Not-a-number lines were skipped above, so a granule made only of them also returns as silence
  // with gain 0.
  if (largest < 1e-9f) {
    g.layout.count1table_select = 1;
    return g;
  }
  const std::uint32_t limit = static_cast<std::uint32_t>(std::min(budget, 4095));
  std::uint32_t q[576];
  std::uint8_t neg[576];
  int lo = 0, hi = 255;
  // Finds the smallest gain that fits, taking it that a gain above a fitting one fits too.
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (!ref_quantise(x, mid, q, neg) || ref_count1_regions(q).bits > limit)
      lo = mid + 1;
    else
      hi = mid;
  }
  g.global_gain = hi;
  // The arrays hold the last gain tried, which may not be hi, and 255 is never tried in the loop
  // because mid stays at 254 or less. Hence the full repeat and the second check of the limit.
  bool fits = ref_quantise(x, hi, q, neg);
  RegionLayout layout;
  if (fits) {
    layout = ref_count1_regions(q);
    fits = layout.bits <= limit;
  }
  if (!fits) {
    // A failed attempt leaves the codable lines filled in, so all are cleared; the gain found by
    // the search is kept.
    std::fill(q, q + 576, 0u);
    layout = ref_count1_regions(q);
  }
  std::copy(q, q + 576, g.magnitude.begin());
  std::copy(neg, neg + 576, g.negative.begin());
  g.layout = layout;
  g.part2_3_length = static_cast<int>(layout.bits);
  return g;
}

}  // namespace zuv::mp3test
