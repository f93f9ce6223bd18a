// A second start while the program runs: the port of the page is taken, so the second copy cannot
// serve. A desktop user who starts the program from a menu sees no standard error, so:
// - when the copy that holds the port is this program with windows, the second start asks it to
//   bring its main window to the front, and ends;
// - otherwise the second start says in a dialog that the port is in use and how to choose another.
//
// The request goes over a Unix socket in the abstract namespace named after the user and the port
// ("zuv-rtty/<uid>/<port>"), never over the bridge: it needs no token, so it must reach nothing
// else. The running copy answers only a peer of its own user (the kernel's peer credentials), and
// the one thing a peer can ask is "focus main"; the second start believes only a listener of its
// own user.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zuv::shell {

// Serves "focus main" for the copy on `port` on a thread of its own for the life of the process;
// `focus_main` runs on that thread (it posts the work to the main thread). False when the name is
// taken (by anybody) or no socket can be had.
bool serve_focus_requests(uint16_t port, std::function<void()> focus_main);

// Asks the copy on `port` to bring its main window to the front; true when it said it would.
bool ask_running_copy_to_focus(uint16_t port);

// The text of the dialog when the bridge cannot listen (`error`: its text), in Italian when the
// locale's language (LC_ALL, LC_MESSAGES, LANG) is Italian, else in English.
std::string start_failure_text(uint16_t port, const std::string& error, const std::string& language);

// The language of the locale the program runs in: "it" or "en".
std::string locale_language();

}  // namespace zuv::shell
