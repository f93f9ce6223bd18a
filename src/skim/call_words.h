// Word tests shared by the word collector, the call extraction and the chooser: call-like words,
// report forms, exchange and CQ markers, call shapes, near-equal calls and the own-call test.
#pragma once

#include <string>
#include <string_view>

#include "skim/normalise_call.h"

namespace zuv {

inline bool is_call_letter(char c) { return c >= 'A' && c <= 'Z'; }
inline bool is_call_digit(char c) { return c >= '0' && c <= '9'; }

// 3 to 8 characters of A-Z and 0-9 with at least one letter and one digit.
bool is_call_like(std::string_view word);
// Exactly 3 characters: "5" or "T", then two of "9", "N", "O" ("599", "5NN", "TOO").
bool is_report_form(std::string_view word);
// DE, TU, UR, 59 and the report forms.
bool is_exchange_marker(std::string_view word);
// A prefix, then 1 to 4 digits, then 1 to 4 letters to the end; 3 to 8 characters.
bool is_call_shape(std::string_view word);
// Equal; or a (3+ characters with a digit) inside b, one substitution, or one insertion apart.
bool similar_call(std::string_view a, std::string_view b);
// CQ, QRZ, TST, CONTEST, and words beginning with TE that are not call-shaped.
bool is_cq_marker(std::string_view word);
// The normal form of the word equals one of the operator's own calls.
bool is_own_call(std::string_view word);
// One substitution, or one insertion, apart (equal texts are not).
bool one_edit_apart(std::string_view a, std::string_view b);

}  // namespace zuv
