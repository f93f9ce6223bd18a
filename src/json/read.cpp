/*
 * Turns parsed values into C++ scalars, strings, lists and records, or into an error naming what
 * was found and what was expected. The scalar readers check the kind a value holds, and for
 * integers the range too; failures are worded through describe() and placed by at(). read_record
 * stores nothing itself: it matches members or array positions against a field table and hands
 * each value to the caller's on_field. No state is kept between calls.
 */
#include "json/read.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace zuv::json {
namespace {

// Where an error about v is placed: after the last character of a scalar; just before the opening
// bracket of an array or object (the reader reports those without consuming them).
Pos error_pos(const Value& v) {
  if (!v.begin.known()) return {};
  // An array opening at column 5 is reported at column 4, and one that opens its line at column 0.
  if (v.is_array() || v.is_object()) return Pos{v.begin.line, v.begin.column - 1};
  return v.end;
}

// A signed_int number is refused as an invalid value whatever its size, and a floating one as an
// invalid type even when it is whole. Read as uint16_t, 65535 passes and 70000 is an invalid
// value.
template <class T>
Result<T> read_unsigned(const Value& v, std::string_view name) {
  if (!v.is_number()) return Err{invalid_type_text(v, name)};
  const Number& n = v.as_number();
  switch (n.kind) {
    case NumberKind::unsigned_int:
      if (n.u > std::numeric_limits<T>::max()) return Err{invalid_value_text(v, name)};
      return static_cast<T>(n.u);
    case NumberKind::signed_int:
      return Err{invalid_value_text(v, name)};
    case NumberKind::floating:
      break;
  }
  return Err{invalid_type_text(v, name)};
}

template <class T>
Result<T> read_signed(const Value& v, std::string_view name) {
  if (!v.is_number()) return Err{invalid_type_text(v, name)};
  const Number& n = v.as_number();
  switch (n.kind) {
    case NumberKind::unsigned_int:
      // The limit is cast to uint64_t so that both sides compare as unsigned: for int32_t,
      // 2147483647 passes and 2147483648 fails.
      if (n.u > static_cast<uint64_t>(std::numeric_limits<T>::max()))
        return Err{invalid_value_text(v, name)};
      return static_cast<T>(n.u);
    case NumberKind::signed_int:
      // Testing the lower bound alone is enough as long as signed_int is used only for negative
      // numbers.
      if (n.i < std::numeric_limits<T>::min()) return Err{invalid_value_text(v, name)};
      return static_cast<T>(n.i);
    case NumberKind::floating:
      break;
  }
  return Err{invalid_type_text(v, name)};
}

double number_as_double(const Number& n) {
  switch (n.kind) {
    case NumberKind::unsigned_int: return static_cast<double>(n.u);
    case NumberKind::signed_int: return static_cast<double>(n.i);
    case NumberKind::floating: return n.f;
  }
  return 0;
}

}  // namespace

// A string as it appears in "string \"...\"": quoted, with quote, backslash and control characters
// escaped.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  // Bytes are taken as unsigned so that those of multi-byte UTF-8 characters, 0x80 and up, miss
  // the control test below and are copied unchanged; as signed values they would count as less
  // than 0x20.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string at(std::string msg, Pos p) {
  if (p.known()) {
    msg += " at line ";
    msg += std::to_string(p.line);
    msg += " column ";
    msg += std::to_string(p.column);
  }
  return msg;
}

std::string float_text(double f) {
  if (std::isnan(f)) return "NaN";
  if (std::isinf(f)) return f < 0 ? "-inf" : "inf";
  std::string out;
  // signbit is used because negative zero is not less than zero, so a plain comparison would lose
  // its sign.
  if (std::signbit(f)) {
    out += '-';
    f = -f;
  }
  if (f == 0) return out + "0.0";
  char buf[64];
  // Given no precision, to_chars writes the fewest digits that read back as the same double; the
  // scientific form keeps digits and exponent easy to split.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
  std::string_view sci(buf, end - buf);  // d[.ddd]e±XX
  size_t e_at = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_at))
    if (c != '.') digits += c;
  int exp10 = std::stoi(std::string(sci.substr(e_at + 1)));
  int length = static_cast<int>(digits.size());
  int kk = exp10 + 1;  // the value is 0.digits × 10^kk
  int k = kk - length;
  // Whole numbers of up to 16 digits are written out. 14085000 arrives as 1.4085e+07, so digits is
  // 14085, kk is 8 and k is 3: three zeros and ".0" follow. 1e15 has kk 16 and still fits; 1e16
  // has kk 17 and keeps its exponent.
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(k, '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, kk);
    out += '.';
    out += digits.substr(kk);
  } else if (kk > -5 && kk <= 0) {
    // 0.001 has kk -2, so two zeros stand between the point and the 1. 0.00001 has kk -4 and is
    // still written this way, while 1e-6 has kk -5 and keeps its exponent.
    out += "0.";
    out.append(-kk, '0');
    out += digits;
  } else if (length == 1) {
    out += digits;
    out += 'e';
    out += std::to_string(kk - 1);
  } else {
    out += digits[0];
    out += '.';
    out += digits.substr(1);
    out += 'e';
    out += std::to_string(kk - 1);
  }
  return out;
}

std::string describe(const Value& v) {
  return std::visit(
      [](const auto& d) -> std::string {
        using T = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<T, Null>) {
          return "null";
        } else if constexpr (std::is_same_v<T, bool>) {
          return d ? "boolean `true`" : "boolean `false`";
        } else if constexpr (std::is_same_v<T, Number>) {
          switch (d.kind) {
            case NumberKind::unsigned_int: return "integer `" + std::to_string(d.u) + "`";
            case NumberKind::signed_int: return "integer `" + std::to_string(d.i) + "`";
            case NumberKind::floating: return "floating point `" + float_text(d.f) + "`";
          }
          return {};
        } else if constexpr (std::is_same_v<T, std::string>) {
          return "string " + json::quoted(d);  // not std::quoted, which ADL also finds
        } else if constexpr (std::is_same_v<T, Array>) {
          return "sequence";
        } else {
          return "map";
        }
      },
      v.data);
}

std::string invalid_type_text(const Value& v, std::string_view expected) {
  return at("invalid type: " + describe(v) + ", expected " + std::string(expected), error_pos(v));
}

std::string invalid_value_text(const Value& v, std::string_view expected) {
  return at("invalid value: " + describe(v) + ", expected " + std::string(expected), error_pos(v));
}

std::string unknown_variant_text(const Value& v, std::string_view tag,
                                 std::span<const std::string_view> variants) {
  std::string msg = "unknown variant `" + std::string(tag) + "`, ";
  if (variants.empty()) {
    msg += "there are no variants";
  } else if (variants.size() == 1) {
    msg += "expected `" + std::string(variants[0]) + "`";
  } else if (variants.size() == 2) {
    msg += "expected `" + std::string(variants[0]) + "` or `" + std::string(variants[1]) + "`";
  } else {
    msg += "expected one of ";
    for (size_t i = 0; i < variants.size(); ++i) {
      if (i) msg += ", ";
      msg += '`';
      msg += variants[i];
      msg += '`';
    }
  }
  // The message quotes tag, which the caller passes separately; v supplies only the position.
  return at(std::move(msg), v.end);
}

std::string invalid_length_text(const Value& v, size_t n, std::string_view expected) {
  return at("invalid length " + std::to_string(n) + ", expected " + std::string(expected), v.end);
}

std::string missing_field_text(const Value& v, std::string_view key) {
  return at("missing field `" + std::string(key) + "`", v.end);
}

Result<bool> read_bool(const Value& v) {
  if (!v.is_bool()) return Err{invalid_type_text(v, "a boolean")};
  return v.as_bool();
}

Result<std::string> read_string(const Value& v) {
  if (!v.is_string()) return Err{invalid_type_text(v, "a string")};
  return v.as_string();
}

Result<uint16_t> read_u16(const Value& v) { return read_unsigned<uint16_t>(v, "u16"); }
Result<uint32_t> read_u32(const Value& v) { return read_unsigned<uint32_t>(v, "u32"); }
Result<uint64_t> read_u64(const Value& v) { return read_unsigned<uint64_t>(v, "u64"); }
Result<int32_t> read_i32(const Value& v) { return read_signed<int32_t>(v, "i32"); }
Result<int64_t> read_i64(const Value& v) { return read_signed<int64_t>(v, "i64"); }

Result<float> read_f32(const Value& v) {
  if (!v.is_number()) return Err{invalid_type_text(v, "f32")};
  return static_cast<float>(number_as_double(v.as_number()));
}

Result<double> read_f64(const Value& v) {
  if (!v.is_number()) return Err{invalid_type_text(v, "f64")};
  return number_as_double(v.as_number());
}

Result<std::vector<std::string>> read_string_list(const Value& v) {
  // The first element that is not a string ends the read, and the error carries that element's
  // position, not the list's.
  return read_list<std::string>(v, read_string);
}

Status read_record(const Value& v, std::string_view name, std::span<const FieldDef> fields,
                   const RecordRules& rules,
                   const std::function<Status(size_t, const Value&)>& on_field) {
  if (v.is_object()) {
    constexpr size_t kMaxFields = 64;
    // One flag per field, for finding repeats and missing fields. Object-form tables must stay
    // within 64 entries, since later ones are neither handed on nor checked as required.
    bool seen[kMaxFields] = {};
    for (const Member& m : v.as_object()) {
      size_t idx = 0;
      while (idx < fields.size() && fields[idx].key != m.key) ++idx;
      if (idx == fields.size() || idx >= kMaxFields) continue;  // not one of the record's keys
      // With duplicate_keys_fail off, a repeated key reaches on_field again, so a handler that
      // simply assigns ends up with the last value.
      if (seen[idx] && rules.duplicate_keys_fail)
        return Err{at("duplicate field `" + m.key + "`", m.key_end)};
      seen[idx] = true;
      if (Status s = on_field(idx, m.value); !s) return s;
    }
    // This runs after the members are read, so a bad value is reported ahead of a missing field.
    for (size_t idx = 0; idx < fields.size() && idx < kMaxFields; ++idx)
      if (fields[idx].required && !seen[idx]) return Err{missing_field_text(v, fields[idx].key)};
    return {};
  }
  if (v.is_array()) {
    const Array& items = v.as_array();
    for (size_t idx = 0; idx < fields.size(); ++idx) {
      // An optional field past the end gets no on_field call, so whatever the caller set
      // beforehand stands.
      if (idx < items.size()) {
        if (Status s = on_field(idx, items[idx]); !s) return s;
      } else if (fields[idx].required) {
        std::string expected = std::string(name) + " with " + std::to_string(fields.size()) +
                               (fields.size() == 1 ? " element" : " elements");
        // idx is the position of the missing required field: 10 elements for 17 required fields
        // fail at idx 10, reported as length 10.
        return Err{invalid_length_text(v, idx, expected)};
      }
    }
    // Surplus elements are considered only after the fields are read, so a field's own error comes
    // first. With 17 fields and 18 elements, items[17] is the first surplus one.
    if (items.size() > fields.size()) {
      switch (rules.extra) {
        case ExtraElements::trailing_characters:
          return Err{at("trailing characters", items[fields.size()].begin)};
        case ExtraElements::fewer_elements_in_array:
          return Err{invalid_length_text(v, items.size(), "fewer elements in array")};
        case ExtraElements::elements_in_sequence:
          return Err{invalid_length_text(
              v, items.size(),
              std::to_string(fields.size()) + (fields.size() == 1 ? " element" : " elements") +
                  " in sequence")};
      }
    }
    return {};
  }
  return Err{invalid_type_text(v, name)};
}

}  // namespace zuv::json
