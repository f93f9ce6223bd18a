/*
 * Classifies single words of decoded text by their characters alone, apart from the own-call test,
 * which reads the shared list of the operator's calls under its lock. The tests build on each
 * other: the exchange marker includes the report form, and the CQ marker gives way to a call
 * shape. Letters are matched in upper case only, so lower-case text is not call-like.
 */
#include "skim/call_words.h"

#include <mutex>
#include <shared_mutex>

#include "runtime/process_settings.h"

namespace zuv {
namespace {

bool is_report_char(char c) { return c == '9' || c == 'N' || c == 'O'; }

bool has_digit(std::string_view s) {
  for (char c : s)
    if (is_call_digit(c)) return true;
  return false;
}

// 1 to 4 digits, then 1 to 4 letters, up to the end.
bool digits_then_letters(std::string_view rest) {
  size_t i = 0;
  while (i < rest.size() && is_call_digit(rest[i])) ++i;
  if (i < 1 || i > 4) return false;
  const size_t letters = rest.size() - i;
  if (letters < 1 || letters > 4) return false;
  for (; i < rest.size(); ++i)
    if (!is_call_letter(rest[i])) return false;
  return true;
}

// Deleting one character of the longer (exactly one byte longer) gives the shorter.
bool one_deletion_apart(std::string_view longer, std::string_view shorter) {
  // Skips the common start, then drops one character: for "K3LLR" and "K3LR" it stops at index 3,
  // and "R" equals "R".
  size_t i = 0;
  while (i < shorter.size() && longer[i] == shorter[i]) ++i;
  return longer.substr(i + 1) == shorter.substr(i);
}

}  // namespace

bool is_call_like(std::string_view word) {
  if (word.size() < 3 || word.size() > 8) return false;
  bool letter = false, digit = false;
  for (char c : word) {
    if (is_call_letter(c)) letter = true;
    else if (is_call_digit(c)) digit = true;
    else return false;
  }
  return letter && digit;
}

bool is_report_form(std::string_view w) {
  return w.size() == 3 && (w[0] == '5' || w[0] == 'T') && is_report_char(w[1]) && is_report_char(w[2]);
}

bool is_exchange_marker(std::string_view w) {
  return w == "DE" || w == "TU" || w == "UR" || w == "59" || is_report_form(w);
}

bool is_call_shape(std::string_view w) {
  if (w.size() < 3 || w.size() > 8) return false;
  // Tries each prefix length the first characters allow: "K3LR" splits after K, "UA3AGW" after UA,
  // "9A1AA" after 9A, "3DA0RS" after 3DA.
  const auto try_prefix = [&](size_t len) { return len < w.size() && digits_then_letters(w.substr(len)); };
  if (is_call_letter(w[0])) {
    if (try_prefix(1)) return true;
    return (is_call_letter(w[1]) || is_call_digit(w[1])) && try_prefix(2);
  }
  if (is_call_digit(w[0]) && is_call_letter(w[1])) {
    if (try_prefix(2)) return true;
    return is_call_letter(w[2]) && try_prefix(3);
  }
  return false;
}

bool one_edit_apart(std::string_view a, std::string_view b) {
  if (a.size() == b.size()) {
    int diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff += a[i] != b[i];
    return diff == 1;
  }
  if (a.size() == b.size() + 1) return one_deletion_apart(a, b);
  if (b.size() == a.size() + 1) return one_deletion_apart(b, a);
  return false;
}

bool similar_call(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // The order of the arguments matters: the fragment "3LR" is similar to "K3LR" because it lies
  // inside it, but "K3LRA" does not match "3LR".
  if (a.size() < 3 || !has_digit(a)) return false;
  return b.find(a) != std::string_view::npos || one_edit_apart(a, b);
}

bool is_cq_marker(std::string_view w) {
  if (w == "CQ" || w == "QRZ" || w == "TST" || w == "CONTEST") return true;
  // The shape test keeps real calls out: "TEST" is a marker, "TE3AA" is a call.
  return w.size() >= 2 && w.starts_with("TE") && !is_call_shape(w);
}

bool is_own_call(std::string_view word) {
  const std::string call = normalise_call(word);
  // Only the word is normalised here, so the stored calls must already be in normal form to match.
  std::shared_lock guard(OWN_CALLS.lock);
  for (const std::string& own : OWN_CALLS.calls)
    if (own == call) return true;
  return false;
}

}  // namespace zuv
