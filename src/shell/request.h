// Reading one message of a window. Plain code (no sockets), so the rules are tested on their own.
//
// A message is one JSON object. Every request in it that carries an id gets exactly one answer,
// also when the message cannot be read: then the id is looked for by a scan of the message's top
// level, and the answer is an error reply for that id.
//
// What a message may cost is bounded: its "args" and "payload" are checked but kept as text (a
// command builds its arguments one by one when it reads them, an event's payload travels on as
// written), and all that is built from one message together holds at most kMaxMessageValues values.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "json/lazy_object.h"
#include "json/parse.h"
#include "json/value.h"

namespace zuv::shell {

// An id as the window wrote it: a JSON integer from -2^63 to 2^64-1, echoed in the reply as sent
// (so 18446744073709551615 comes back as itself). Anything else is no id.
std::optional<std::string> request_id_text(std::string_view number_text);

// Finds the top-level "id" of a message fed to it piece by piece, without holding the message:
// for messages too large to be read, and for those the reader refuses (the scan does not care what
// stands elsewhere in the message). With "id" given twice the last one counts, as in the reader.
// A byte-order mark before the message is passed over (the reader refuses it, and the answer says so).
class RequestIdScanner {
 public:
  void feed(std::string_view piece);
  // The message has ended (an id may stand at the very end of a cut message).
  void finish();
  const std::optional<std::string>& id() const { return id_; }

 private:
  enum class State : uint8_t {
    before_object,  // white space (or a byte-order mark) before the opening brace
    want_key,       // inside the top-level object, before a key or the closing brace
    key,            // inside a top-level key
    key_escape,     // after a backslash in a top-level key
    want_colon,
    want_value,
    id_value,       // inside the value of "id"
    nested,         // inside any other value (depth and strings tracked)
    done,           // after the top-level object, or the message is no object
  };
  void end_value();
  State state_ = State::before_object;
  uint8_t bom_bytes_ = 0;   // bytes of a byte-order mark seen before the message
  std::string key_;         // the key being read (only its first bytes matter)
  bool key_escaped_ = false;
  std::string number_;      // the value of "id" being read
  bool number_too_long_ = false;
  uint64_t depth_ = 0;      // nesting inside a value, for `nested`
  bool in_string_ = false;
  bool escape_ = false;
  std::optional<std::string> id_;
};

// The id of a whole text, by the scan.
std::optional<std::string> scan_request_id(std::string_view text);

// How a window's message and its parts are read with the strict reader: arrays and objects nested
// at most max_depth deep (the message itself counted), values without positions (errors of the
// command arguments name the key, not a place), a lone surrogate escape taken as U+FFFD, the last
// of a repeated key counting.
json::ParseOptions message_options(int max_depth);

// The budget of values of one message; past it the message is answered with `exceeded_error`.
std::shared_ptr<json::ValueBudget> message_budget(size_t max_values, std::string exceeded_error);

// A message read whole: the object, or the reader's error together with the id the scan found.
struct ReadMessage {
  Result<json::Value> message;    // every member but "args" and "payload"
  std::optional<std::string> id;  // of a message that could be read: its valid id, if any
  std::optional<std::string_view> args;     // the last "args" as written, checked
  std::optional<std::string_view> payload;  // the last "payload" as written, checked
  bool too_large = false;  // refused for the budget: the error is the budget's own text
};

// Reads one text frame. Anything but an object fails with "expected an object".
ReadMessage read_message(std::string_view text, int max_depth, json::ValueBudget* budget = nullptr);

// The "args" of a message (an object, as read_message found it) as an object whose members are
// built when a command reads them; `owner` holds the message text. Fails only for the budget.
Result<json::LazyObject> message_args(std::shared_ptr<const std::string> owner, std::string_view args,
                                      int max_depth, std::shared_ptr<json::ValueBudget> budget);

}  // namespace zuv::shell
