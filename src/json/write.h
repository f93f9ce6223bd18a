// Writing JSON: nlohmann::ordered_json builds documents with keys in the order given; these helpers
// add what it lacks for this project's files and replies.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "json/value.h"

namespace zuv::json {

// A 32-bit float as a JSON number in its shortest float form: 45.45f is written 45.45, not
// 45.45000076293945; a whole number without a fraction (2125). NaN and infinities become null.
nlohmann::ordered_json json_float(float f);

// Compact form: no white space. Same bytes as ordered_json::dump().
std::string dump_compact(const nlohmann::ordered_json& j);
// Pretty form: two-space indent, ": " after keys, "[]"/"{}" for empty containers, no line break
// after the last brace. Same bytes as ordered_json::dump(2).
std::string dump_pretty(const nlohmann::ordered_json& j);

// Appends s as a JSON string: \" \\ \b \t \n \f \r, other bytes below 0x20 as \u00xx (lower-case
// hex), everything else (the solidus and UTF-8 included) unchanged. s must be valid UTF-8.
void append_string(std::string& out, std::string_view s);
// The number of bytes append_string writes for s: what a text costs inside a JSON message.
size_t string_size(std::string_view s);
// Appends a parsed value as compact JSON; numbers keep the text they were written with.
void append_value(std::string& out, const Value& v);
// Appends a JSON text that has been checked (parse() accepts it) without its white space: the
// same value, every string and number as it was written.
void append_compact(std::string& out, std::string_view checked_json);
// Appends an integer in plain decimal.
void append_int(std::string& out, int64_t v);
void append_uint(std::string& out, uint64_t v);

}  // namespace zuv::json
