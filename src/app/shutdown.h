// The end of the program: when the main window has been destroyed (or SIGINT/SIGTERM arrived), the
// radio is tidied up to completion, then the program exits with code 0.
#pragma once

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "shell/app.h"
#include "shell/window_host.h"

namespace zuv {

class TciClient;

// The radio's tidy-up at shutdown: a running transmission unkeyed first, then the spots removed and
// the DIGU offset restored.
boost::asio::awaitable<void> radio_tidy_up(std::shared_ptr<TciClient> tci);

// Window-event handler: acts only on "destroyed" of the window "main".
void on_main_window_event(const shell::AppHandle& app, const shell::WindowEvent& event);

}  // namespace zuv
