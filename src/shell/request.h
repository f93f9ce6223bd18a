// Reading one message of a window. Plain code (no sockets), so the rules are tested on their own.
//
// A message is one JSON object. Every request in it that carries an id gets exactly one answer,
// also when the message cannot be read: then the id is looked for by a scan of the message's top
// level, and the answer is an error reply for that id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "json/value.h"

namespace zuv::shell {

// An id as the window wrote it: a JSON integer from -2^63 to 2^64-1, echoed in the reply as sent
// (so 18446744073709551615 comes back as itself). Anything else is no id.
std::optional<std::string> request_id_text(std::string_view number_text);

// Finds the top-level "id" of a message fed to it piece by piece, without holding the message:
// for messages too large to be read, and for those the reader refuses (the scan does not care what
// stands elsewhere in the message). With "id" given twice the last one counts, as in the reader.
class RequestIdScanner {
 public:
  void feed(std::string_view piece);
  // The message has ended (an id may stand at the very end of a cut message).
  void finish();
  const std::optional<std::string>& id() const { return id_; }

 private:
  enum class State : uint8_t {
    before_object,  // white space before the opening brace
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
  std::string key_;         // the key being read (only its first bytes matter)
  bool key_escaped_ = false;
  std::string number_;      // the value of "id" being read
  bool number_too_long_ = false;
  uint64_t depth_ = 0;      // nesting inside a value, for `nested`
  bool in_string_ = false;
  bool escape_ = false;
  std::optional<std::string> id_;
};

// A message read whole: the object, or the reader's error together with the id the scan found.
struct ReadMessage {
  Result<json::Value> message;
  std::optional<std::string> id;  // of a message that could be read: its valid id, if any
};

// Reads one text frame with the strict reader: arrays and objects nested at most max_depth deep
// (the message itself counted), values without positions (errors of the command arguments name
// the key, not a place), a lone surrogate escape taken as U+FFFD. Anything but an object fails
// with "expected an object".
ReadMessage read_message(std::string_view text, int max_depth);

}  // namespace zuv::shell
