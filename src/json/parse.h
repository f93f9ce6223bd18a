// The strict JSON reader: text to a Value, with the error texts and positions of the reader the
// stored files were first written for ("expected value at line 1 column 1", "EOF while parsing a
// list at line 3 column 0", "trailing characters at line 1 column 5", ...).
#pragma once

#include <functional>
#include <string_view>

#include "common/result.h"
#include "json/value.h"

namespace zuv::json {

struct ParseOptions {
  // This many arrays/objects nested in one another fail with "recursion limit exceeded".
  int max_depth = 128;
  // Repeated keys: keep every member (typed reads then refuse them with "duplicate field `x`"),
  // or let the last value replace the earlier one in place (command arguments).
  bool last_key_wins = false;
  // Values remember where they stood in the text, and typed reads of them then say "at line L
  // column C". Off for command arguments, whose errors name the key instead.
  bool positions = true;
  // A \uD800-\uDFFF escape that is not half of a pair becomes U+FFFD instead of an error: what a
  // browser's JSON.stringify writes for a string cut in the middle of a character.
  bool lone_surrogate_as_replacement = false;
};

// Parses one JSON document. A byte-order mark is not white space: it fails with "expected value".
// Strings must be valid UTF-8. Anything but white space after the document is "trailing characters".
// Errors read "<what> at line L column C".
Result<Value> parse(std::string_view text, const ParseOptions& options = {});

// Reads a document that must be one array, handing each element to on_element as soon as it is read
// (large files are never held whole as values). The first failure in document order ends the
// reading: a syntax error, on_element's error, or for a document that is not an array
// "invalid type: <found>, expected <expected>".
Status parse_array_each(std::string_view text, std::string_view expected,
                        const std::function<Status(const Value&)>& on_element,
                        const ParseOptions& options = {});

// The same for a document that must be one object: each member goes to on_member (its key, its
// value) as soon as it is read, in document order, repeated keys included (the caller decides which
// one counts). A document that is not an object fails with "invalid type: <found>, expected
// <expected>".
Status parse_object_each(std::string_view text, std::string_view expected,
                         const std::function<Status(const std::string& key, const Value& value)>& on_member,
                         const ParseOptions& options = {});

}  // namespace zuv::json
