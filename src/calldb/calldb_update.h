// Keeping the call-database files fresh: the start-up task (load what is on disk, publish it, wait,
// refresh what is missing or stale once) and the update that the operator can start at any time.
// One update runs at a time; a second request gets the current status at once.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "calldb/calldb_status.h"
#include "common/result.h"
#include "scp/scp_store.h"
#include "shell/app.h"

namespace zuv {

// Refresh ages of the files.
inline constexpr int64_t kListMaxAge = 604800;      // 7 days: the LoTW and Club Log lists, MASTER.SCP
inline constexpr int64_t kPatternMaxAge = 2592000;  // 30 days: the call-pattern file

// Timing values (the defaults are the program's; tests shorten them).
struct CallDbTimings {
  std::chrono::milliseconds startup_delay{std::chrono::seconds(20)};
  std::chrono::milliseconds request_timeout{std::chrono::seconds(120)};
};

// The application data folder, created with its parents: "app_data_dir: {}", "create_dir_all: {}".
Result<std::filesystem::path> calldb_dir(const shell::AppHandle& app);

// One update (force: fetch every file whatever its age). Emits "calldb:status" at its start and
// end (not when refused as busy) and "scp:status" after refreshing MASTER.SCP; returns the status.
boost::asio::awaitable<CallDbStatus> calldb_update_task(shell::AppHandle app, std::shared_ptr<ScpStore> store,
                                                        std::shared_ptr<CallDbShared> shared, bool force,
                                                        CallDbTimings timings = {});

// Loads the files on disk, publishes the status, waits `startup_delay`, runs one update without
// force, and ends.
boost::asio::awaitable<void> calldb_startup_task(shell::AppHandle app, std::shared_ptr<ScpStore> store,
                                                 std::shared_ptr<CallDbShared> shared, CallDbTimings timings = {});

// Starts calldb_startup_task on the async runtime; nothing waits for it.
void start_calldb_startup_task(const shell::AppHandle& app, std::shared_ptr<ScpStore> store,
                               std::shared_ptr<CallDbShared> shared, CallDbTimings timings = {});

}  // namespace zuv
