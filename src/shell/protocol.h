// The bridge's wire protocol, window side to back end: one JSON object per text frame.
//   {"op":"invoke","id":N,"cmd":"<name>","args":{...}}        -> reply frame, exactly once
//   {"op":"listen","event":"<name>"} / {"op":"unlisten",...}    (with "id": a reply null; at most
//                                                               256 names per window)
//   {"op":"emit","event":"<name>","payload":<json>,"target":"<label>"}  target optional
//   {"op":"window","id":N,"action":...}  window operations (window_host.h)
//   {"op":"dialog","id":N,"action":"open"|"save"|"message",...}
//   {"op":"open_url","id":N,"url":"https://..."}
//   {"op":"info","id":N}  -> {"version":"2.1.9","label":"<own label>","native":bool}
//   {"op":"batch"}  from now on frames waiting for this window may come as one text frame holding
//                   a JSON array of them, in order, events at most every 40 ms unless a whole
//                   batch waits; replies are not held (with "id": a reply null)
// Every message with an id gets exactly one reply, also one that cannot be read (an error reply
// for its id), one that is too large (in bytes or in values), a binary frame, one that finds the
// program short of memory, or one beyond the window's limit of open requests.
// Plain code: the socket layer hands every text frame of a Peer to handle_message.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/transfer_limits.h"
#include "shell/core.h"
#include "shell/hub.h"

namespace zuv::shell {

// Largest text frame a window may send.
inline constexpr size_t kMaxMessageBytes = limits::kMaxMessageBytes;
// Deepest nesting of arrays and objects accepted in a frame.
inline constexpr int kMaxMessageDepth = limits::kMaxMessageDepth;
// Most values built from one frame, its command's arguments included.
inline constexpr size_t kMaxMessageValues = limits::kMaxMessageValues;

// Error texts of the bridge itself.
inline constexpr const char* kTooManyRequests = "too many requests";
inline constexpr const char* kInvalidEventName =
    "invalid event name: 1 to 128 ASCII letters, digits, `-`, `/`, `:` or `_`";
inline constexpr const char* kTooManyEvents = "too many events listened to (at most 256 per window)";
inline constexpr const char* kBinaryFrame = "invalid request: a binary frame (a message is JSON text)";
static_assert(limits::kMaxEventsPerWindow == 256);
std::string request_too_large_error(size_t bytes);
std::string request_too_many_values_error();
std::string request_out_of_memory_error(size_t bytes);
std::string reply_too_large_error(size_t bytes);

// Handles one text frame; `message` stays held for as long as a command may read its arguments.
void handle_message(ShellCore& core, const std::shared_ptr<Peer>& from, std::shared_ptr<const std::string> message);

// A frame that the socket layer did not read as a message (too large, a binary frame, more than
// the memory left could hold): the id its scan found (if any) gets `why`; without an id the
// refusal is only logged (at most once per interval).
void refuse_unread_message(const std::shared_ptr<Peer>& from, const std::optional<std::string>& id,
                           const std::string& why, size_t bytes);

}  // namespace zuv::shell
