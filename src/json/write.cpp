/*
 * Turns floats, strings, integers and parsed values into JSON text, mostly by appending to the
 * caller's string. append_value walks a value recursively, handing strings and keys to
 * append_string and integers without source text to append_int or append_uint. append_string and
 * string_size use the same test for bytes that need an escape, so a change to one must be made in
 * the other. append_compact works on the text alone and builds no values.
 */
#include "json/write.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <variant>

#include "json/structure.h"

namespace zuv::json {

nlohmann::ordered_json json_float(float f) {
  if (!std::isfinite(f)) return nullptr;
  // A whole number is written without a fraction (2125, not 2125.0), as its shortest float text is.
  if (f == std::trunc(f) && std::fabs(f) < 9007199254740992.0f) return static_cast<int64_t>(f);
  // The shortest text that reads back as this float, read as a double: the writer's shortest
  // double form of that is the same text.
  char buf[32];
  // The shortest form of a float fits well within 32 bytes, so ec is not looked at.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
  double d = 0;
  std::from_chars(buf, end, d);
  return d;
}

std::string dump_compact(const nlohmann::ordered_json& j) { return j.dump(); }
std::string dump_pretty(const nlohmann::ordered_json& j) { return j.dump(2); }

void append_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  size_t run = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    // Unsigned, because where char is signed the UTF-8 bytes from 0x80 up would compare as less
    // than 0x20 and be escaped.
    unsigned char c = s[i];
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // Plain bytes are copied as whole runs, not one by one. For ab"c the quote at i = 2 appends
    // ab, then its escape, and run becomes 3; the append after the loop adds c.
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
  }
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

size_t string_size(std::string_view s) {
  size_t n = s.size() + 2;
  for (unsigned char c : s) {
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    bool short_form = c == '"' || c == '\\' || c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
    n += short_form ? 1 : 5;
  }
  return n;
}

void append_value(std::string& out, const Value& v) {
  std::visit(
      [&out](const auto& d) {
        using T = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<T, Null>) {
          out += "null";
        } else if constexpr (std::is_same_v<T, bool>) {
          out += d ? "true" : "false";
        } else if constexpr (std::is_same_v<T, Number>) {
          // The source text wins over the stored number, so 1.50 stays 1.50 and an integer beyond
          // 64 bits loses no digits.
          if (!d.raw.empty()) {
            out += d.raw;
          } else if (d.kind == NumberKind::unsigned_int) {
            append_uint(out, d.u);
          } else if (d.kind == NumberKind::signed_int) {
            append_int(out, d.i);
          } else if (!std::isfinite(d.f)) {
            out += "null";
          } else {
            char buf[32];
            auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d.f);
            out.append(buf, end);
          }
        } else if constexpr (std::is_same_v<T, std::string>) {
          append_string(out, d);
        } else if constexpr (std::is_same_v<T, Array>) {
          out += '[';
          for (size_t i = 0; i < d.size(); ++i) {
            if (i) out += ',';
            append_value(out, d[i]);
          }
          out += ']';
        } else {
          // Members go out in stored order, repeated keys included.
          out += '{';
          for (size_t i = 0; i < d.size(); ++i) {
            if (i) out += ',';
            append_string(out, d[i].key);
            out += ':';
            append_value(out, d[i].value);
          }
          out += '}';
        }
      },
      v.data);
}

void append_int(std::string& out, int64_t v) {
  // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run out
  // of room.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

void append_uint(std::string& out, uint64_t v) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

void append_compact(std::string& out, std::string_view text) {
  // Removing bytes never lengthens the text, so its full size is enough for one allocation.
  out.reserve(out.size() + text.size());
  size_t run = 0;  // start of the bytes not yet copied
  for_each_structural_byte(text, [&](size_t i, char c) {
    // White space inside strings must stay, so this relies on the walk passing only bytes outside
    // them, in ascending order; run never moves back.
    if (!is_white_space(c)) return;
    out.append(text.data() + run, i - run);
    run = i + 1;
  });
  out.append(text.data() + run, text.size() - run);
}

}  // namespace zuv::json
