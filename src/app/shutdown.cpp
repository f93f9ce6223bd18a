#include "app/shutdown.h"

#include <cstdio>
#include <cstdlib>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <spdlog/spdlog.h>

#include "ipc/app_state.h"
#include "radio_spots/radio_ops.h"
#include "recorder/recorder.h"
#include "tx/tx_commands.h"

namespace zuv {

namespace {

// Longest wait for the unkey text of a transmission stopped at the exit to reach the radio.
constexpr std::chrono::seconds kUnkeyWait{1};

// A transmission still running is stopped before anything else, and the program waits until its
// unkey text has been written to the radio: leaving by closing the link would leave the radio to
// decide whether it stays keyed.
boost::asio::awaitable<void> unkey_before_exit(TciClient& tci) {
  auto written = std::make_shared<int>(0);
  std::weak_ptr<const void> pending = written;
  if (!co_await tx_abort(tci, std::move(written))) co_return;
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  const auto deadline = std::chrono::steady_clock::now() + kUnkeyWait;
  while (!pending.expired() && std::chrono::steady_clock::now() < deadline) {
    timer.expires_after(std::chrono::milliseconds(5));
    co_await timer.async_wait(boost::asio::use_awaitable);
  }
  spdlog::info("shutdown: transmission stopped");
}

}  // namespace

boost::asio::awaitable<void> radio_tidy_up(std::shared_ptr<TciClient> tci) {
  co_await unkey_before_exit(*tci);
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
