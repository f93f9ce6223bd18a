// The strict JSON reader: text to a Value, with the error texts and positions of the reader the
// stored files were first written for ("expected value at line 1 column 1", "EOF while parsing a
// list at line 3 column 0", "trailing characters at line 1 column 5", ...).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "json/value.h"

namespace zuv::json {

// What building values may cost, as a count: every value built takes one, every member of an
// object one more (its key). Parses given the same budget share it. A parse that would build more
// fails with `exceeded_error` (no position): a document's length alone does not bound its values'
// memory, which is some 40 times the text for "[{},{},…]".
struct ValueBudget {
  size_t left = 0;
  std::string exceeded_error = "too many values";
};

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
  // No limit when null.
  ValueBudget* budget = nullptr;
};

// Parses one JSON document. A byte-order mark is not white space: it fails with "expected value".
// Strings must be valid UTF-8. Anything but white space after the document is "trailing characters".
// Errors read "<what> at line L column C".
Result<Value> parse(std::string_view text, const ParseOptions& options = {});

// Checks a document as parse() reads it, failing with the same error, without building anything.
Status check(std::string_view text, const ParseOptions& options = {});

// A member of an object kept as text: its key and its value as written.
struct RawMember {
  std::string key;
  std::string_view text;
};

struct ShallowObject {
  Value object;                // the members that were built, as parse() builds them
  std::vector<RawMember> raw;  // the members kept as text, in document order
};

// Parses a document that must be one object, keeping the members whose key `keep_raw` names as
// text (checked as parse() would check them, with the depth they have in the document) instead of
// building them. Each member kept as text takes one value of the budget. A document that parse()
// accepts but that is not an object fails with "expected an object".
Result<ShallowObject> parse_shallow(std::string_view text, const ParseOptions& options,
                                    const std::function<bool(std::string_view key)>& keep_raw);

// The number of elements of a checked array's text, counted without reading them (0 for anything
// but an array): room can then be made for all of them at once.
size_t array_length(std::string_view checked_array);

// Reads a document that must be one array, handing each element to on_element as soon as it is read
// (large files are never held whole as values). The first failure in document order ends the
// reading: a syntax error, on_element's error, or for a document that is not an array
// "invalid type: <found>, expected <expected>". A budget is taken by each element only while it is
// held.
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
