// Function-key capture: F1–F12, Ctrl+F1–F12 (the second row) and Escape (only on air), taken at the
// level of the X server so that they also work while another program has the focus, and handed to
// the page as the event "fkey".
//
// Two threads: the grab thread owns its own X connection and the key grabs on the root window and
// wakes on an eventfd when the flags change; the event thread is the only one that emits, so the
// grab thread never waits on the shell. While FKEYS_GLOBAL is off nothing is grabbed and the page
// works from its own window's key presses.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace zuv::fkeys {

// One key press on its way to the page: key 1..12 = F1..F12, 0 = Escape.
struct FKeyPress {
  uint8_t key = 0;
  bool ctrl = false;
};

// "F1".."F12" or "Escape".
std::string fkey_text(uint8_t key);

// Payload of "fkey": {"key":"F5","ctrl":true}, members in this order.
nlohmann::ordered_json fkey_event_json(const FKeyPress& press);

// Emits one event to every window (the shell's emit_all). Exceptions are swallowed by the caller.
using FKeyEmit = std::function<void(const std::string& event, const nlohmann::ordered_json& payload)>;

// Starts the event thread and the grab thread. A second call starts nothing.
void fkeys_start(FKeyEmit emit);

// Queues one press for the event thread; does nothing before fkeys_start.
void fkey_send(uint8_t key, bool ctrl);

// Asks the grab thread to apply FKEYS_GLOBAL, FKEYS_CTRL_ROW and ON_AIR again. Called by set_fkeys
// and set_on_air after they have written their flags; safe from any thread, a no-op before start.
void fkeys_request_reload();

}  // namespace zuv::fkeys
