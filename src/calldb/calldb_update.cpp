/*
 * Runs the start-up load and the updates of the call database, and publishes their status. An
 * update claims the busy flag, marks the status as updating, downloads the files that are due one
 * after another, reloads the store if needed, then merges the outcome into the shared status and
 * emits it. Failures of single files are collected as texts and do not stop the files after them.
 * The mutex guards the status only for short blocks and is not held across a co_await; the busy
 * flag is what keeps two updates apart.
 */
#include "calldb/calldb_update.h"

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <spdlog/spdlog.h>

#include "calldb/calldb_download.h"
#include "calldb/calldb_load.h"
#include "calldb/refresh.h"
#include "calldb/sniff.h"
#include "files/folders.h"
#include "files/text_files.h"
#include "net/http_client.h"
#include "runtime/blocking.h"
#include "scp/scp_commands.h"
#include "scp/scp_download.h"
#include "scp/scp_file.h"
#include "sites/sites.h"

namespace zuv {
namespace {

namespace fs = std::filesystem;

void emit_status(const shell::AppHandle& app, const CallDbStatus& status) {
  (void)app.emit("calldb:status", calldb_status_json(status));
}

// Tells a list that is absent from one that is merely old; stat needs no read permission on the
// file itself.
bool metadata_readable(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

// The loader on the blocking pool; nothing when its job ended abnormally.
boost::asio::awaitable<std::optional<CallDbStatus>> load_on_pool(shell::AppHandle app, fs::path folder,
                                                                 std::shared_ptr<ScpStore> store) {
  // The job refers to folder and store in this coroutine's frame, which stays alive while the
  // co_await below is suspended.
  auto job = [&folder, &store]() { return calldb_load(folder, *store); };
  try {
    CallDbStatus status = co_await run_blocking(app, job);
    co_return status;
  } catch (const std::exception& e) {
    spdlog::error("calldb: load failed: {}", e.what());
  }
  // Reached only after an exception; callers then keep the status they already had.
  co_return std::nullopt;
}

// The MASTER.SCP step: only when the list in use was loaded from the program's own copy.
boost::asio::awaitable<void> refresh_master_scp(const shell::AppHandle& app, const std::shared_ptr<ScpStore>& store,
                                                const std::string& site, bool force,
                                                std::vector<std::string>& errors) {
  auto path = scp_file_path(app);
  if (!path) co_return;
  const ScpStatus before = scp_status_snapshot(*store);
  // The source text must equal "file:" plus this very path. A list loaded from elsewhere therefore
  // stays in use, and is not replaced even when the update is forced.
  if (before.source != "file:" + path->string() || !file_needs_refresh(*path, kListMaxAge, force)) co_return;
  Status downloaded = co_await scp_download_master(*path, site, app);
  if (!downloaded) {
    errors.push_back("MASTER.SCP: " + downloaded.error());
    co_return;
  }
  auto job = [&path, &store]() { return scp_load_file_task(*store, path->string()); };
  Status loaded = co_await run_blocking(app, job);
  // A failed load is recorded but does not return early, so the windows get the store's current
  // status either way.
  if (!loaded) errors.push_back("MASTER.SCP: " + loaded.error());
  (void)app.emit("scp:status", scp_status_json(scp_status_snapshot(*store)));
}

// Steps 3 to 11 of an update: the update's error text and, after a reload, the new status.
struct UpdateOutcome {
  // Failure texts joined with "; ", empty when each step succeeded.
  std::string error;
  // Empty when no reload ran or the load threw; the counts and dates of the previous status then
  // stay.
  std::optional<CallDbStatus> reloaded;
};

boost::asio::awaitable<UpdateOutcome> run_update(shell::AppHandle app, std::shared_ptr<ScpStore> store, bool force,
                                                 CallDbTimings timings) {
  UpdateOutcome out;
  auto folder = calldb_dir(app);
  // Without a folder there is nowhere to write, so the update ends before any request is made.
  if (!folder) {
    out.error = folder.error();
    co_return out;
  }
  net::HttpOptions options;
  options.user_agent = "zuv-rtty/" + app.package_version();
  options.timeout = timings.request_timeout;
  // What the loader reads: a larger list (or one that unpacks larger) could not replace a good one.
  options.max_body_bytes = files::kMaxTextFileBytes;
  auto client = net::HttpClient::make(options);
  if (!client) {
    out.error = client.error();
    co_return out;
  }
  const SiteSettings sites = read_site_settings(*folder);
  std::vector<std::string> errors;
  // Set by the first list that was replaced. MASTER.SCP does not set it, because its refresh step
  // loads that file into the store by itself.
  bool downloaded = false;
  auto run_job = [&](std::string url, const char* file, uint64_t min_bytes, bool (*sniff)(std::string_view),
                     Status (*verify)(std::string_view)) -> boost::asio::awaitable<void> {
    // The job carries a plain pointer to the client in this frame. Each run_job is awaited before
    // the next step, so the client outlives the download that uses it.
    DownloadJob job{std::move(url), *folder / file, min_bytes, &*client, sniff, verify};
    Status st = co_await calldb_download_file(std::move(job), app);
    if (st) downloaded = true;
    else errors.push_back(st.error());
  };

  const fs::path csv = *folder / kLotwCsvFile;
  if (file_needs_refresh(csv, kListMaxAge, force)) {
    // A count that has grown after the download shows that this very job failed, since the jobs
    // append to the same list one at a time.
    const size_t before = errors.size();
    co_await run_job(sites.lotw + "/lotw-user-activity.csv", kLotwCsvFile, 100000, sniff_lotw_csv, verify_utf8_text);
    // The plain list only stands in when there is no activity list at all.
    if (errors.size() > before && !metadata_readable(csv) && file_needs_refresh(*folder / kLotwTxtFile, kListMaxAge, force))
      co_await run_job(sites.lotw_mirror + "/lotw/lotw.txt", kLotwTxtFile, 100000, sniff_lotw_txt, verify_utf8_text);
  }
  if (file_needs_refresh(*folder / kClubLogFile, kListMaxAge, force))
    co_await run_job(sites.clublog + "/clublog-users.json.zip", kClubLogFile, 100000, sniff_zip, verify_clublog_zip);
  if (file_needs_refresh(*folder / kPatternFile, kPatternMaxAge, force))
    co_await run_job(sites.patterns + "/downloads/patt3ch/patt3ch.lst", kPatternFile, 10000, sniff_ascii, verify_utf8_text);

  co_await refresh_master_scp(app, store, sites.scp, force, errors);

  // A reload is also made when nothing new arrived but the store holds no known calls, for example
  // after a start-up load that failed, so that files already on disk still get used.
  if (downloaded || known_count(*store) == 0) out.reloaded = co_await load_on_pool(app, *folder, store);

  if (!errors.empty()) spdlog::warn("calldb: update errs={}", fmt::format("{}", errors));
  // With no errors this gives an empty text, which later clears the error of an earlier update.
  out.error = fmt::format("{}", fmt::join(errors, "; "));
  co_return out;
}

}  // namespace

Result<fs::path> calldb_dir(const shell::AppHandle&) { return files::app_data_dir_created(); }

boost::asio::awaitable<CallDbStatus> calldb_update_task(shell::AppHandle app, std::shared_ptr<ScpStore> store,
                                                        std::shared_ptr<CallDbShared> shared, bool force,
                                                        CallDbTimings timings) {
  // The exchange tests and sets the flag in one atomic step: of two simultaneous requests exactly
  // one reads false and goes on, the other returns the current status without emitting anything.
  if (shared->busy.exchange(true)) co_return calldb_status_snapshot(*shared);
  {
    std::lock_guard lock(shared->lock);
    shared->status.updating = true;
    emit_status(app, shared->status);
  }
  UpdateOutcome outcome;
  try {
    outcome = co_await run_update(app, store, force, timings);
  } catch (const std::exception& e) {
    // Nothing may leave the flag set: an update that broke ends like one that failed.
    outcome.error = std::string("update failed: ") + e.what();
  }
  // Taken under the lock and emitted after it, so the event shows the status as this update left
  // it.
  CallDbStatus copy;
  {
    std::lock_guard lock(shared->lock);
    // The reloaded status replaces the whole struct, including updating and error, so those two
    // must be set after it. The error shown is the update's own text, not the one the loader put
    // in its status.
    if (outcome.reloaded) shared->status = *outcome.reloaded;
    shared->status.updating = false;
    shared->status.error = outcome.error;
    copy = shared->status;
  }
  // Released only once the final status is stored. If it were released earlier, a new update could
  // set updating to true and this one would then overwrite it with false.
  shared->busy.store(false);
  emit_status(app, copy);
  co_return copy;
}

boost::asio::awaitable<void> calldb_startup_task(shell::AppHandle app, std::shared_ptr<ScpStore> store,
                                                 std::shared_ptr<CallDbShared> shared, CallDbTimings timings) {
  if (auto folder = calldb_dir(app)) {
    auto loaded = co_await load_on_pool(app, *folder, store);
    if (loaded) {
      CallDbStatus copy;
      {
        std::lock_guard lock(shared->lock);
        // An update the operator started meanwhile owns `updating` until it ends: the windows
        // must keep showing it as running.
        const bool updating = shared->status.updating;
        // The loaded status overwrites the struct, updating included, which is why the flag was
        // saved first and is put back next.
        shared->status = *loaded;
        shared->status.updating = updating;
        copy = shared->status;
      }
      emit_status(app, copy);
    }
  }
  // The delay and the update follow even when the folder or the load failed, so a first start with
  // no files on disk still fetches them.
  auto executor = co_await boost::asio::this_coro::executor;
  boost::asio::steady_timer timer(executor, timings.startup_delay);
  co_await timer.async_wait(boost::asio::use_awaitable);
  // Returns at once with the current status if an update started by the operator is still running;
  // no second attempt follows.
  CallDbStatus ignored = co_await calldb_update_task(app, store, shared, false, timings);
  (void)ignored;
}

void start_calldb_startup_task(const shell::AppHandle& app, std::shared_ptr<ScpStore> store,
                               std::shared_ptr<CallDbShared> shared, CallDbTimings timings) {
  // The coroutine takes its arguments by value, so its frame owns the handle and the shared
  // pointers after this function returns. With detached, its result and any exception are dropped.
  boost::asio::co_spawn(app.runtime(), calldb_startup_task(app, std::move(store), std::move(shared), timings),
                        boost::asio::detached);
}

}  // namespace zuv
