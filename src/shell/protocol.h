// The bridge's wire protocol, window side to back end: one JSON object per text frame.
//   {"op":"invoke","id":N,"cmd":"<name>","args":{...}}        -> reply frame, exactly once
//   {"op":"listen","event":"<name>"} / {"op":"unlisten",...}    (with "id": a reply null)
//   {"op":"emit","event":"<name>","payload":<json>,"target":"<label>"}  target optional
//   {"op":"window","id":N,"action":...}  window operations (window_host.h)
//   {"op":"dialog","id":N,"action":"open"|"save"|"message",...}
//   {"op":"open_url","id":N,"url":"https://..."}
//   {"op":"info","id":N}  -> {"version":"2.1.9","label":"<own label>","native":bool}
//   {"op":"batch"}  from now on frames waiting for this window may come as one text frame holding
//                   a JSON array of them, in order, events at most every 40 ms unless a whole
//                   batch waits; replies are not held (with "id": a reply null)
// Every message with an id gets exactly one reply, also one that cannot be read (an error reply
// for its id), one that is too large, or one beyond the window's limit of open requests.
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

// Error texts of the bridge itself.
inline constexpr const char* kTooManyRequests = "too many requests";
std::string request_too_large_error(size_t bytes);
std::string reply_too_large_error(size_t bytes);

void handle_message(ShellCore& core, const std::shared_ptr<Peer>& from, std::string_view text);

// A frame larger than kMaxMessageBytes, which the socket layer read past without keeping it: the
// id its scan found (if any) gets request_too_large_error.
void refuse_oversized_message(const std::shared_ptr<Peer>& from, const std::optional<std::string>& id,
                              size_t bytes);

}  // namespace zuv::shell
