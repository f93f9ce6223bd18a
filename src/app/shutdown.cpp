#include "app/shutdown.h"

#include <cstdio>
#include <cstdlib>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <spdlog/spdlog.h>

#include "ipc/app_state.h"
#include "radio_spots/radio_ops.h"
#include "recorder/recorder.h"

namespace zuv {

boost::asio::awaitable<void> radio_tidy_up(std::shared_ptr<TciClient> tci) {
  auto waited = co_await shutdown_tidy(*tci);
  spdlog::info("shutdown: radio tidied up (waited {} ms)", waited.count());
}

void on_main_window_event(const shell::AppHandle& app, const shell::WindowEvent& event) {
  if (event.label != "main" || event.kind != shell::WindowEventKind::destroyed) return;
  static bool stopping = false;
  if (stopping) return;
  stopping = true;
  auto state = app.try_state<AppState>();
  if (!state) {
    std::fprintf(stderr, "zuv-rtty: state not managed at shutdown\n");
    std::_Exit(1);
  }
  auto done = boost::asio::co_spawn(app.runtime(), radio_tidy_up(state->tci), boost::asio::use_future);
  // Meanwhile a recording still running is completed: buffers written, WAV sizes set, MP3 finished,
  // everything synced. A disk that hangs cannot keep the program from ending.
  if (auto status = recorder_stop(RECORDER, std::chrono::seconds(15)))
    spdlog::info("shutdown: recording {} completed", status->stem);
  try {
    done.get();
  } catch (const std::exception& e) {
    spdlog::error("shutdown: radio tidy-up failed: {}", e.what());
  }
  app.exit(0);
}

}  // namespace zuv
