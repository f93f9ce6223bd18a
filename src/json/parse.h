// The strict JSON reader: text to a Value, with the error texts and positions of the reader the
// stored files were first written for ("expected value at line 1 column 1", "EOF while parsing a
// list at line 3 column 0", "trailing characters at line 1 column 5", ...).
#pragma once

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
};

// Parses one JSON document. A byte-order mark is not white space: it fails with "expected value".
// Strings must be valid UTF-8. Anything but white space after the document is "trailing characters".
// Errors read "<what> at line L column C".
Result<Value> parse(std::string_view text, const ParseOptions& options = {});

}  // namespace zuv::json
