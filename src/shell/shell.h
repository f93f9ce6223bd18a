// Assembling and running the shell: the async runtime, the bridge, the window host and the main
// loop. The program's own parts come in through ShellConfig.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "common/result.h"
#include "shell/app.h"
#include "shell/bridge.h"
#include "shell/invoke.h"
#include "shell/window_host.h"

namespace zuv::shell {

struct ShellConfig {
  uint16_t port = kDefaultPort;
  std::unique_ptr<WindowHost> host;  // native or headless
  CommandHandler commands;
  // Every window event of every window, on the main thread (after the shell has told the pages).
  std::function<void(const AppHandle&, const WindowEvent&)> on_window_event;
  // Runs once on the main thread before any command or window event is delivered; an error ends
  // the program with "Failed to setup app: {}".
  std::function<Status(const AppHandle&)> setup;
  // The window the shell creates itself at start (native host only); its url is filled in here.
  WindowSpec main_window;
  // Runs once on the main thread when the program serves its windows: the setup step has run and
  // the bridge answers (in headless mode the page's address has gone out).
  std::function<void()> on_ready;
};

// Runs the program until it exits; returns the exit code. In headless mode the page's address
// with its token is the first line on standard output. SIGINT and SIGTERM reach on_window_event as
// the event "destroyed" of the window "main".
int run_shell(ShellConfig cfg);

}  // namespace zuv::shell
