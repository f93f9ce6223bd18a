// The bridge's wire protocol, window side to back end: one JSON object per text frame.
//   {"op":"invoke","id":N,"cmd":"<name>","args":{...}}        -> reply frame, exactly once
//   {"op":"listen","event":"<name>"} / {"op":"unlisten",...}    (with "id": a reply null)
//   {"op":"emit","event":"<name>","payload":<json>,"target":"<label>"}  target optional
//   {"op":"window","id":N,"action":...}  window operations (window_host.h)
//   {"op":"dialog","id":N,"action":"open"|"save"|"message",...}
//   {"op":"open_url","id":N,"url":"https://..."}
//   {"op":"info","id":N}  -> {"version":"2.1.9","label":"<own label>","native":bool}
// Plain code: the socket layer hands every text frame of a Peer to handle_message.
#pragma once

#include <memory>
#include <string_view>

#include "shell/core.h"
#include "shell/hub.h"

namespace zuv::shell {

// Largest text frame a window may send.
inline constexpr size_t kMaxMessageBytes = 32u << 20;
// Deepest nesting of arrays and objects accepted in a frame.
inline constexpr int kMaxMessageDepth = 128;

// True when the JSON text nests arrays/objects no deeper than max_depth (strings are skipped).
bool json_depth_within(std::string_view text, int max_depth);

void handle_message(ShellCore& core, const std::shared_ptr<Peer>& from, std::string_view text);

}  // namespace zuv::shell
