/*
 * Carries the program from command line to exit code. run settles a pending update, installs the
 * log, reads the options, picks a window host and hands everything to the shell as one
 * configuration; the shell then calls back into command dispatch, setup and window events until it
 * returns the code.
 */
#include "app/run.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <spdlog/spdlog.h>

#include "app/log.h"
#include "app/setup.h"
#include "app/shutdown.h"
#include "ipc/dispatch.h"
#include "shell/native/session_bus.h"
#include "shell/paths.h"
#include "shell/shell.h"
#include "updater/ready_report.h"
#include "updater/start_check.h"

namespace zuv {

namespace {

struct Options {
  bool headless = false;
  uint16_t port = shell::kDefaultPort;
};

// Stops at the first bad argument, with the reason on standard error. A repeated --port keeps the
// last value, and a --port with nothing after it is reported as an unknown argument.
bool parse_options(int argc, char** argv, Options& opt) {
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--headless") {
      opt.headless = true;
    } else if (a == "--port" && i + 1 < argc) {
      std::string_view v = argv[++i];
      unsigned port = 0;
      auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), port);
      // The whole text must be a number: "80x" stops before the end, "-1" and "" do not parse, and
      // 70000 is out of range. The cast below therefore loses nothing.
      if (ec != std::errc() || p != v.data() + v.size() || port > 65535) {
        std::fprintf(stderr, "zuv-rtty: --port needs a number from 0 to 65535\n");
        return false;
      }
      opt.port = static_cast<uint16_t>(port);
    } else {
      std::fprintf(stderr, "zuv-rtty: unknown argument %s\nusage: zuv-rtty [--headless] [--port N]\n", argv[i]);
      return false;
    }
  }
  return true;
}

std::unique_ptr<shell::WindowHost> choose_host(bool headless) {
  if (headless) return shell::make_headless_host();
  const char* x = std::getenv("DISPLAY");
  const char* wl = std::getenv("WAYLAND_DISPLAY");
  // A variable that is set but empty counts as no display.
  if (!(x && *x) && !(wl && *wl)) {
    std::fprintf(stderr, "zuv-rtty: no display found; running headless\n");
    return shell::make_headless_host();
  }
#ifdef ZUV_HAVE_NATIVE_HOST
  shell::NativeHostOptions native;
  if (auto data = shell::app_data_dir()) {
    native.data_dir = (*data / "webview").string();
    native.cache_dir = (*data / "webview-cache").string();
  }
  // A null host means no window could be opened, and the headless one takes over.
  if (auto host = shell::make_native_host(native)) return host;
  std::fprintf(stderr, "zuv-rtty: cannot open a window on the display; running headless\n");
#else
  std::fprintf(stderr, "zuv-rtty: this build has no native windows; running headless\n");
#endif
  return shell::make_headless_host();
}

}  // namespace

int run(int argc, char** argv) {
  // Before any thread exists: the environment is changed here, and an update that was cut short
  // is settled (which may try the new version, or put the previous one back and run that).
  updater::take_ready_report();
  updater::check_installation_at_start(argc, argv);
  install_log_subscriber();
  session::ask_for_no_bus_without_a_session();
  Options opt;
  // Bad arguments end here with code 2, before any host is made.
  if (!parse_options(argc, argv, opt)) return 2;

  shell::ShellConfig cfg;
  cfg.port = opt.port;
  cfg.host = choose_host(opt.headless);
  cfg.commands = [](shell::Invoke& inv) { return ipc::invoke_dispatch(inv); };
  cfg.on_window_event = on_main_window_event;
  cfg.setup = app_setup;
  // on_main_window_event acts only on this label; with another one, closing the window would skip
  // the shutdown steps.
  cfg.main_window.label = "main";
  cfg.main_window.title = "ZUV-RTTY";
  cfg.main_window.width = 1360;
  cfg.main_window.height = 920;
  cfg.main_window.min_width = 880;
  cfg.main_window.min_height = 440;  // a 1366×768 screen keeps room for the log window below it
  cfg.on_ready = updater::report_ready;  // a restart after an update waits for this word
  int code = shell::run_shell(std::move(cfg));
  // Records below warn are not flushed as they are written, so the last ones are pushed out here.
  spdlog::default_logger()->flush();
  std::fflush(stdout);
  std::fflush(stderr);
  return code;
}

}  // namespace zuv
