/*
 * Makes single corruptions of a heard call and keeps those that are listed calls.
 * callfix_candidates answers from its cache or runs compute, which sends substitutions, deletions,
 * insertions and shifted runs through callfix_check_variant, then lets glued_pieces cut calls out
 * of run-together text. All of them write into one Builder map, where a text reached twice keeps
 * its larger weight. Errors are not combined, so a variant needing both a deletion and an
 * insertion is not tried as such.
 */
#include "callfix/callfix.h"

#include <algorithm>
#include <bit>
#include <map>

#include "common/unicode_space.h"

namespace zuv {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// Parallel to kDigitsOnTopRow: index 4 is the key of both T and 5. ita2_code and shift_counterpart
// find a position in one row and read the other, so both must keep the same length and order.
constexpr std::string_view kTopRow = "QWERTYUIOP";
constexpr std::string_view kDigitsOnTopRow = "1234567890";
constexpr std::string_view kKeywords[] = {"TEST", "CQ",  "DE",  "TU",  "UR",  "BK",
                                          "KN",   "NR",  "73",  "5NN", "599", "TOO",
                                          "TNN",  "RST", "TNX", "QRZ", "QSL"};

constexpr float kShiftSame = 0.6f, kOther = 0.12f, kOneBit = 0.6f, kTwoBits = 0.25f;
constexpr float kDeletion = 0.5f, kDeletionOfSuffixEnd = 0.25f, kInsertion = 0.35f;
constexpr float kShiftRun = 0.6f, kGluedPiece = 0.5f;

bool is_letter(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool in_alphabet(char c) { return is_letter(c) || is_digit(c); }

// ITA2 codes of A..Z in the letters shift.
constexpr int kLetterCodes[26] = {0x03, 0x19, 0x0E, 0x09, 0x01, 0x0D, 0x1A, 0x14, 0x06,
                                  0x0B, 0x0F, 0x12, 0x1C, 0x0C, 0x18, 0x16, 0x17, 0x0A,
                                  0x05, 0x10, 0x07, 0x1E, 0x13, 0x1D, 0x15, 0x11};

bool listed(const ScpStore& store, std::string_view call) {
  return scp_contains(store, call) || known_contains(store, call);
}

struct Builder {
  const ScpStore& store;
  const std::string& call;
  std::map<std::string, float> weights;
};

// Records one variant when it is a real, listed call other than the heard one; a variant reached
// several ways keeps its best weight.
void callfix_check_variant(Builder& b, std::string variant, float weight) {
  if (variant.size() <= 2 || variant == b.call) return;
  // Edits work on bytes, so changing part of a multi-byte character leaves broken UTF-8, dropped
  // here before the lookup.
  if (!is_valid_utf8(variant)) return;
  if (!listed(b.store, variant)) return;
  float& w = b.weights[std::move(variant)];
  w = std::max(w, weight);
}

float substitution_weight(char from, char to) {
  if (!in_alphabet(from)) return kOther;
  const int bits = std::popcount(static_cast<unsigned>(ita2_code(from) ^ ita2_code(to)));
  // Across shifts only the same key counts: Q and 1 share 0x17 and give 0.6, other pairs 0.12 even
  // when one bit apart. Within a shift, I (0x06) and U (0x07) give 0.6, A (0x03) and S (0x05)
  // 0.25.
  if (is_letter(from) != is_letter(to)) return bits == 0 ? kShiftSame : kOther;
  if (bits == 1) return kOneBit;
  if (bits == 2) return kTwoBits;
  return kOther;
}

// Dropping the last character weighs less when it ends a letter suffix after a digit: that letter
// may well be a stray extra character.
float deletion_weight(std::string_view call, size_t i) {
  const size_t n = call.size();
  if (i != n - 1 || n < 4 || n > 8) return kDeletion;
  size_t letters = 0;
  while (letters < n && is_letter(call[n - 1 - letters])) ++letters;
  // For K1ABC with i = 4, letters is 3 and the character before them is 1, giving 0.25. An
  // all-letter call must leave here, or the index below would wrap around.
  if (letters < 1 || letters > 4 || letters >= n) return kDeletion;
  return is_digit(call[n - 1 - letters]) ? kDeletionOfSuffixEnd : kDeletion;
}

bool ends_with_keyword(std::string_view s) {
  for (std::string_view k : kKeywords)
    if (s.ends_with(k)) return true;
  return false;
}

bool starts_with_keyword(std::string_view s) {
  for (std::string_view k : kKeywords)
    if (s.starts_with(k)) return true;
  return false;
}

// A piece starts at the call's start or after a keyword, and ends at the call's end or before a
// keyword; the longest listed one wins for each start. In CQK1ABCTEST, j = 2 and f = 7 give K1ABC,
// unless K1ABCTEST is itself listed.
void glued_pieces(Builder& b) {
  const std::string_view call = b.call;
  const size_t n = call.size();
  for (size_t j = 0; j < n; ++j) {
    if (j != 0 && !ends_with_keyword(call.substr(0, j))) continue;
    const size_t last = std::min(j + 10, n);
    for (size_t f = last; f >= j + 3; --f) {
      const bool qualifies = (f == n && j != 0) || starts_with_keyword(call.substr(f));
      if (!qualifies) continue;
      const std::string_view piece = call.substr(j, f - j);
      if (std::none_of(piece.begin(), piece.end(), is_digit) || !listed(b.store, piece)) continue;
      float& w = b.weights[std::string(piece)];
      w = std::max(w, kGluedPiece);
      break;
    }
  }
}

std::vector<CallVariant> compute(const ScpStore& store, const std::string& call) {
  Builder b{store, call, {}};
  const size_t n = call.size();
  std::string v;
  for (size_t i = 0; i < n; ++i) {
    for (char x : kAlphabet) {
      if (x == call[i]) continue;
      v = call;
      v[i] = x;
      callfix_check_variant(b, v, substitution_weight(call[i], x));
    }
    if (n > 3) {
      v = call;
      v.erase(i, 1);
      callfix_check_variant(b, v, deletion_weight(call, i));
    }
  }
  for (size_t m = 0; m <= n; ++m)
    for (char x : kAlphabet) {
      v = call;
      v.insert(v.begin() + static_cast<std::ptrdiff_t>(m), x);
      callfix_check_variant(b, v, kInsertion);
    }
  // Single characters are left to the substitution loop, which gives a same-key swap the same 0.6.
  // The run TOO becomes 599, while TNN yields nothing because N has no counterpart.
  for (size_t c = 0; c < n; ++c)
    for (size_t k = c + 2; k <= n; ++k) {
      const std::string_view run = std::string_view(call).substr(c, k - c);
      const bool letters = std::all_of(run.begin(), run.end(), is_letter);
      const bool digits = std::all_of(run.begin(), run.end(), is_digit);
      if (!letters && !digits) continue;
      const auto shifted = shift_run(run);
      if (!shifted) continue;
      v = call;
      v.replace(c, k - c, *shifted);
      callfix_check_variant(b, v, kShiftRun);
    }
  glued_pieces(b);
  std::vector<CallVariant> out;
  out.reserve(b.weights.size());
  for (auto& [text, weight] : b.weights) out.push_back(CallVariant{text, weight});
  return out;  // std::map keeps byte order
}

}  // namespace

int ita2_code(char c) {
  if (is_letter(c)) return kLetterCodes[c - 'A'];
  if (is_digit(c)) return kLetterCodes[kTopRow[kDigitsOnTopRow.find(c)] - 'A'];
  return -1;
}

std::optional<char> shift_counterpart(char c) {
  if (const size_t i = kTopRow.find(c); i != std::string_view::npos) return kDigitsOnTopRow[i];
  if (const size_t i = kDigitsOnTopRow.find(c); i != std::string_view::npos) return kTopRow[i];
  return std::nullopt;
}

std::optional<std::string> shift_run(std::string_view run) {
  std::string out(run);
  for (char& c : out) {
    const auto other = shift_counterpart(c);
    if (!other) return std::nullopt;
    c = *other;
  }
  return out;
}

std::vector<CallVariant> callfix_candidates(CallfixCache& cache, const ScpStore& store,
                                            const std::string& call) {
  // The key is the call alone, so a hit returns what the store gave when the entry was made; after
  // a change of store the cache must be emptied.
  if (const auto it = cache.entries.find(call); it != cache.entries.end()) return it->second;
  if (cache.entries.size() > kCallfixCacheMax - 1) cache.entries.clear();
  std::vector<CallVariant> variants = compute(store, call);
  cache.entries.emplace(call, variants);
  return variants;
}

}  // namespace zuv
