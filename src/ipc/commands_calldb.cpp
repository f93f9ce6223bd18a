// The call-database commands (asynchronous): the status, and an update with every file fetched.
#include "calldb/calldb_status.h"
#include "calldb/calldb_update.h"
#include "ipc/command_areas.h"

namespace zuv::ipc {

using boost::asio::awaitable;

void register_calldb_commands(CommandTable& t) {
  t.add_async("calldb_status", [](Call c) -> awaitable<Reply> {
    auto state = c.state();
    if (!state) co_return Err{state.error()};
    // Works from a snapshot of the shared status, and needs no job on the blocking pool.
    co_return reply(calldb_status_json(calldb_status_snapshot(*(*state)->calldb)));
  });
  t.add_async("calldb_update", [](Call c) -> awaitable<Reply> {
    auto state = c.state();
    if (!state) co_return Err{state.error()};
    auto st = *state;
    // The handler stays suspended until the update ends, then answers with the status the task
    // returns instead of taking a new snapshot.
    CallDbStatus status = co_await calldb_update_task(c.app(), st->scp, st->calldb, true);
    co_return reply(calldb_status_json(status));
  });
}

}  // namespace zuv::ipc
