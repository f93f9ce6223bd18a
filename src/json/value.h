// The JSON document model of the strict reader: every value keeps where it stood in the text
// (so typed reads can say "at line L column C") and numbers keep their original form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zuv::json {

// A place in the source text. line is counted from 1 and column in bytes from 1; line 0 means the
// value did not come from text (command arguments), and errors about it carry no position.
struct Pos {
  uint32_t line = 0;
  uint32_t column = 0;
  bool known() const { return line != 0; }
};

// How the number was written: a plain non-negative integer, a negative integer, or anything with a
// fraction or exponent (and integers beyond 64 bits, which are kept as floating point).
enum class NumberKind : uint8_t { unsigned_int, signed_int, floating };

struct Number {
  NumberKind kind = NumberKind::unsigned_int;
  union {
    uint64_t u = 0;  // unsigned_int
    int64_t i;       // signed_int (always negative)
    double f;        // floating
  };
  std::string raw;  // the text as written (empty for values that did not come from text)
};

struct Value;
struct Member;
using Array = std::vector<Value>;
using Object = std::vector<Member>;  // document order; repeated keys are kept

struct Null {};

struct Value {
  std::variant<Null, bool, Number, std::string, Array, Object> data;
  Pos begin;  // first character of the value
  Pos end;    // last character of the value

  bool is_null() const { return std::holds_alternative<Null>(data); }
  bool is_bool() const { return std::holds_alternative<bool>(data); }
  bool is_number() const { return std::holds_alternative<Number>(data); }
  bool is_string() const { return std::holds_alternative<std::string>(data); }
  bool is_array() const { return std::holds_alternative<Array>(data); }
  bool is_object() const { return std::holds_alternative<Object>(data); }

  bool as_bool() const { return std::get<bool>(data); }
  const Number& as_number() const { return std::get<Number>(data); }
  const std::string& as_string() const { return std::get<std::string>(data); }
  const Array& as_array() const { return std::get<Array>(data); }
  const Object& as_object() const { return std::get<Object>(data); }
  Array& as_array() { return std::get<Array>(data); }
  Object& as_object() { return std::get<Object>(data); }

  // The member's value, or nullptr. With a key given twice the last one counts.
  const Value* find(std::string_view key) const;
};

struct Member {
  std::string key;
  Pos key_end;  // the closing quote of the key
  Value value;
};

// Builders for values that do not come from text (tests, conversions).
Value make_null();
Value make_bool(bool b);
Value make_string(std::string s);
Value make_unsigned(uint64_t u);
Value make_signed(int64_t i);  // negative values become signed_int, others unsigned_int
Value make_float(double f);
Value make_array(Array items);
Value make_object(Object members);

}  // namespace zuv::json
