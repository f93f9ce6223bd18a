// Typed reads out of a Value with the error texts of the project's readers:
//   "invalid type: floating point `1.5`, expected u32"     "invalid value: integer `-1`, expected u32"
//   "invalid type: string \"x\", expected a boolean"       "missing field `call`"
//   "duplicate field `x`"    "invalid length 10, expected struct Qso with 17 elements"
//   "unknown variant `ADD`, expected one of `add`, `remove`, `update`, `clear`"
// A value parsed from text adds " at line L column C"; a value without a position (command
// arguments) adds nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "json/value.h"

namespace zuv::json {

// ---- Error texts, for readers of the project's own tagged values -------------------------------
// What was found: "null", "boolean `true`", "integer `5`", "floating point `1.5`", "string \"x\"",
// "sequence", "map".
std::string describe(const Value& v);
// "invalid type: <found>, expected <expected>" with the position of the value.
std::string invalid_type_text(const Value& v, std::string_view expected);
// "invalid value: <found>, expected <expected>" with the position of the value.
std::string invalid_value_text(const Value& v, std::string_view expected);
// "unknown variant `x`, expected one of `a`, `b`" (or "expected `a` or `b`" / "expected `a`").
std::string unknown_variant_text(const Value& v, std::string_view tag,
                                 std::span<const std::string_view> variants);
// "invalid length N, expected <expected>" placed at the end of the array v.
std::string invalid_length_text(const Value& v, size_t n, std::string_view expected);
// "missing field `k`" placed at the end of the object v.
std::string missing_field_text(const Value& v, std::string_view key);
// A text quoted as the messages show it: in double quotes, with quote, backslash and control
// characters escaped ("a\"b", "\n", "\u{1}").
std::string quoted(std::string_view s);
// Appends " at line L column C" when p is known.
std::string at(std::string msg, Pos p);

// A float as the reader's messages show it: shortest round-trip digits, always with a decimal
// point or exponent ("1.5", "14085000.0", "1e300", "-0.0").
std::string float_text(double f);

// ---- Scalars -------------------------------------------------------------------------------
// Integers accept only JSON integers within the width: a fraction or exponent is "invalid type:
// floating point `…`", a negative value for an unsigned width or one beyond it "invalid value:
// integer `…`". Floats accept any number.
Result<bool> read_bool(const Value& v);                 // expected "a boolean"
Result<std::string> read_string(const Value& v);        // expected "a string"
Result<uint16_t> read_u16(const Value& v);
Result<uint32_t> read_u32(const Value& v);
Result<uint64_t> read_u64(const Value& v);
Result<int32_t> read_i32(const Value& v);
Result<int64_t> read_i64(const Value& v);
Result<float> read_f32(const Value& v);
Result<double> read_f64(const Value& v);
Result<std::vector<std::string>> read_string_list(const Value& v);  // expected "a sequence"

// null (or a missing value: nullptr) is none; anything else goes to the element reader.
template <class T>
Result<std::optional<T>> read_optional(const Value* v, Result<T> (*read)(const Value&)) {
  if (v == nullptr || v->is_null()) return std::optional<T>{};
  auto r = read(*v);
  if (!r) return Err{r.error()};
  return std::optional<T>{std::move(r).value()};
}

// A list whose elements are read one by one, the first failure failing the list.
template <class T, class F>
Result<std::vector<T>> read_list(const Value& v, F&& read_element) {
  if (!v.is_array()) return Err{invalid_type_text(v, "a sequence")};
  std::vector<T> out;
  out.reserve(v.as_array().size());
  for (const Value& e : v.as_array()) {
    Result<T> r = read_element(e);
    if (!r) return Err{r.error()};
    out.push_back(std::move(r).value());
  }
  return out;
}

// ---- Records (structs read from an object or from a positional array) ----------------------------
struct FieldDef {
  std::string_view key;
  bool required;
};

// What an array form with more elements than the record has fields fails with.
enum class ExtraElements {
  trailing_characters,      // JSON text: "trailing characters" at the first surplus element
  fewer_elements_in_array,  // an argument value: "invalid length N, expected fewer elements in array"
  elements_in_sequence,     // inside a tagged value: "invalid length N, expected 17 elements in sequence"
};

struct RecordRules {
  bool duplicate_keys_fail = true;  // "duplicate field `x`"; argument objects have no repeated keys
  ExtraElements extra = ExtraElements::trailing_characters;
};

// Reads a record named `name` (e.g. "struct Qso"). Object form: members in document order, unknown
// keys skipped, on_field(index, value) for each known one; afterwards the first missing required
// field in field order fails "missing field `k`". Array form: on_field for each position present;
// a required position past the end fails "invalid length i, expected <name> with N elements".
// Anything else: "invalid type: <found>, expected <name>". on_field's error ends the read.
Status read_record(const Value& v, std::string_view name, std::span<const FieldDef> fields,
                   const RecordRules& rules,
                   const std::function<Status(size_t field, const Value& value)>& on_field);

}  // namespace zuv::json
