#include "shell/shell.h"

#include <csignal>
#include <cstdio>

#include <boost/asio/signal_set.hpp>
#include <spdlog/spdlog.h>

#include "shell/core.h"
#include "shell/runtime.h"
#include "shell/second_start.h"
#include "shell/token.h"
#include "shell/write_signals.h"

namespace zuv::shell {

namespace {

nlohmann::ordered_json window_event_payload(const WindowEvent& ev) {
  nlohmann::ordered_json p{{"label", ev.label}};
  if (ev.kind == WindowEventKind::moved) {
    p["x"] = ev.x;
    p["y"] = ev.y;
  } else if (ev.kind == WindowEventKind::resized) {
    p["width"] = ev.width;
    p["height"] = ev.height;
  } else if (ev.kind == WindowEventKind::create_failed) {
    p["error"] = ev.error;
  }
  return p;
}

// The port is taken or cannot be had: this program already running with its windows brings them to
// the front; anything else is said in a dialog (a desktop user sees no standard error). Answers the
// exit code.
int answer_second_start(WindowHost& host, uint16_t port, const std::string& error) {
  if (port != 0 && ask_running_copy_to_focus(port)) {
    std::fprintf(stderr, "zuv-rtty: already running; its main window is brought to the front\n");
    return 0;
  }
  MessageDialogOptions dialog{"ZUV-RTTY", start_failure_text(port, error, locale_language()), "error"};
  host.message_dialog("", dialog, [&host](const Result<std::vector<std::string>>&) { host.quit(1); });
  return host.run();
}

}  // namespace

int run_shell(ShellConfig cfg) {
  // A reader that has gone (a closed standard error, a FIFO, a peer's socket) or a file size limit
  // must fail the write, not end the program. Before any thread starts.
  ignore_write_signals();
  // The runtime lives until the process ends; no thread is joined at exit.
  auto* runtime = new Runtime();
  auto core = std::make_shared<ShellCore>();
  core->self = core;
  core->runtime = runtime;
  core->host = cfg.host.release();
  core->token = make_token();
  core->commands = std::move(cfg.commands);
  AppHandle app = core->app();
  WindowHost& host = *core->host;

  auto bridge = start_bridge(core, cfg.port);
  if (!bridge) {
    std::fprintf(stderr, "zuv-rtty: %s\n", bridge.error().c_str());
    return host.native() ? answer_second_start(host, cfg.port, bridge.error()) : 1;
  }
  // A second start on this port brings the main window to the front (second_start.h).
  if (host.native())
    (void)serve_focus_requests(core->port, [&host] { host.post([&host] { (void)host.focus("main"); }); });
  auto on_event = std::make_shared<std::function<void(const AppHandle&, const WindowEvent&)>>(
      std::move(cfg.on_window_event));
  host.set_event_handler([app, on_event](const WindowEvent& ev) {
    (void)app.emit(window_event_name(ev.kind), window_event_payload(ev));
    if (*on_event) (*on_event)(app, ev);
  });

  // SIGINT and SIGTERM take the road of the main window's destruction.
  auto* signals = new boost::asio::signal_set(runtime->io(), SIGINT, SIGTERM);
  signals->async_wait([&host, app, on_event](const boost::system::error_code& ec, int sig) {
    if (ec) return;
    spdlog::info("shell: signal {} received, stopping", sig);
    host.post([app, on_event] {
      if (*on_event) (*on_event)(app, WindowEvent{"main", WindowEventKind::destroyed, 0, 0, 0, 0, {}});
      else app.exit(0);
    });
  });

  if (host.native()) {
    WindowSpec spec = cfg.main_window;
    spec.label = "main";
    spec.url = core->window_url("main");
    host.post([&host, spec] {
      if (auto s = host.create_window(spec); !s) {
        std::fprintf(stderr, "Failed to setup app: %s\n", s.error().c_str());
        std::fflush(stderr);
        std::_Exit(1);
      }
    });
  }
  auto setup = std::move(cfg.setup);
  host.post([app, setup] {
    if (!setup) return;
    if (auto s = setup(app); !s) {
      std::fprintf(stderr, "Failed to setup app: %s\n", s.error().c_str());
      std::fflush(stderr);
      std::_Exit(1);
    }
  });
  // Only now can a window reach a command: the state the commands need exists. Until here,
  // connections wait in the listening queue (a native window's first page request included).
  // The address goes out only then: whoever waits for it may send a command or stop the program at
  // once, and both find the setup step done and the signal handlers in place.
  Bridge* served = bridge->get();
  host.post([served, core, native = host.native(), on_ready = std::move(cfg.on_ready)] {
    served->serve();
    if (!native) {
      std::printf("%s\n", core->page_url().c_str());
      std::fflush(stdout);
    }
    if (on_ready) on_ready();
  });

  int code = host.run();
  (void)bridge;
  return code;
}

}  // namespace zuv::shell
