// The call-store commands (asynchronous; loading a file runs on the blocking pool).
#include "ipc/command_areas.h"
#include "runtime/blocking.h"
#include "scp/scp_commands.h"
#include "scp/scp_download.h"
#include "scp/scp_file.h"
#include "sites/sites.h"

namespace zuv::ipc {

using boost::asio::awaitable;

void register_scp_commands(CommandTable& t) {
  t.add_async("scp_search", [](Call c) -> awaitable<Reply> {
    auto state = c.state();
    if (!state) co_return Err{state.error()};
    auto query = c.arg("query", json::read_string);
    if (!query) co_return Err{query.error()};
    auto max = c.arg("max", json::read_u64);
    if (!max) co_return Err{max.error()};
    // The search runs directly in the coroutine, on a runtime thread, not on the blocking pool.
    // Its speed therefore matters to the other tasks that share those threads.
    co_return reply(scp_search(*(*state)->scp, *query, *max));
  });
  t.add_async("scp_status", [](Call c) -> awaitable<Reply> {
    auto state = c.state();
    if (!state) co_return Err{state.error()};
    co_return reply(scp_status(*(*state)->scp));
  });
  // The list is read as a whole: one entry that is not a string makes the command fail instead of
  // being skipped.
  t.add_async("scp_contains_any", [](Call c) -> awaitable<Reply> {
    auto state = c.state();
    if (!state) co_return Err{state.error()};
    auto calls = c.arg("calls", json::read_string_list);
    if (!calls) co_return Err{calls.error()};
    co_return reply(scp_contains_any(*(*state)->scp, *calls));
  });
  t.add_async("scp_load_file", [](Call c) -> awaitable<Reply> {
    auto state = c.state();
    if (!state) co_return Err{state.error()};
    auto path = c.arg("path", json::read_string);
    if (!path) co_return Err{path.error()};
    // The job takes its own copy of the store's pointer, so it needs neither c nor the state
    // object while it runs on the pool.
    auto scp = (*state)->scp;
    auto job = [scp, p = *path]() -> Reply { return reply(scp_load_file(*scp, p)); };
    Reply r = co_await run_blocking(c.app(), std::move(job));
    co_return r;
  });
  // Runs in a fixed order: find the target path, read the site, download to that path, load the
  // file, then report. Each step needs the one before it, and the first failure ends the command.
  // The prefixes "download MASTER.SCP: " and "load <path>: " tell which of the two long steps
  // failed.
  t.add_async("scp_auto_download", [](Call c) -> awaitable<Reply> {
    auto state = c.state();
    if (!state) co_return Err{state.error()};
    auto path = scp_file_path(c.app());
    if (!path) co_return Err{path.error()};
    // The site settings are read from the directory that holds the call file, so no separate
    // lookup of the data directory is needed.
    std::string site = read_site_settings(path->parent_path()).scp;
    Status downloaded = co_await scp_download_master(*path, std::move(site), c.app());
    if (!downloaded) co_return Err{"download MASTER.SCP: " + downloaded.error()};
    auto scp = (*state)->scp;
    auto job = [scp, p = path->string()]() -> Status { return scp_load_file_task(*scp, p); };
    Status loaded = co_await run_blocking(c.app(), std::move(job));
    if (!loaded) co_return Err{"load " + path->string() + ": " + loaded.error()};
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    // The snapshot is taken after the load has succeeded, so the status describes the store with
    // the new file in it.
    out["status"] = scp_status_json(scp_status_snapshot(*scp));
    out["path"] = path->string();
    co_return reply(out);
  });
}

}  // namespace zuv::ipc
