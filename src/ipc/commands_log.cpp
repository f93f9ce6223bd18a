// The contest log commands (asynchronous). Each waits for the log store's lock without holding a
// thread and runs its file work on the blocking pool.
#include "ipc/command_areas.h"
#include "log_storage/commands.h"
#include "runtime/blocking.h"

namespace zuv::ipc {

using boost::asio::awaitable;

// Arguments are named before each co_await: this compiler mishandles non-trivial temporaries
// inside a co_await expression.
void register_log_commands(CommandTable& t) {
  t.add_async("log_list", [](Call c) -> awaitable<Reply> {
    auto dir = c.app().app_data_dir();
    // The directory goes on exactly as app_data_dir returned it, without a test here, so a failure
    // to find it is left to the log function. The other log commands do the same.
    auto r = co_await logs::log_list(std::move(dir), c.app().blocking());
    co_return reply(std::move(r));
  });
  t.add_async("log_open", [](Call c) -> awaitable<Reply> {
    // The id may be absent; log_open then receives an empty optional, which is distinct from an
    // empty string.
    auto id = c.opt("id", json::read_string);
    if (!id) co_return Err{id.error()};
    auto dir = c.app().app_data_dir();
    auto r = co_await logs::log_open(std::move(dir), c.app().blocking(), std::move(*id));
    co_return reply_text(std::move(r));
  });
  t.add_async("log_create", [](Call c) -> awaitable<Reply> {
    // The short arguments are read first, so a call without a name or contestId is refused before
    // the costly reading of the QSOs begins.
    auto name = c.arg("name", json::read_string);
    if (!name) co_return Err{name.error()};
    auto contest_id = c.arg("contestId", json::read_string);
    if (!contest_id) co_return Err{contest_id.error()};
    auto setup_id = c.opt("setupId", json::read_string);
    if (!setup_id) co_return Err{setup_id.error()};
    // A whole log: read QSO by QSO from its text, away from the sockets' threads.
    auto read_qsos = [&c] { return c.opt_text("qsos", logs::read_qsos_text); };
    // The lambda refers to c instead of copying it, which would duplicate the whole log's text.
    // The reference holds because c lives in this coroutine's frame, and the coroutine stays
    // suspended here until the job has answered. Do not start this job without awaiting it.
    auto qsos = co_await run_blocking(c.app(), read_qsos);
    if (!qsos) co_return Err{qsos.error()};
    auto dir = c.app().app_data_dir();
    // Absent QSOs are allowed and arrive as an empty optional. Each argument is moved, so none of
    // these locals may be used after this call.
    auto r = co_await logs::log_create(std::move(dir), c.app().blocking(), std::move(*name),
                                       std::move(*contest_id), std::move(*setup_id), std::move(*qsos));
    co_return reply_text(std::move(r));
  });
  t.add_async("log_update_meta", [](Call c) -> awaitable<Reply> {
    auto id = c.arg("id", json::read_string);
    if (!id) co_return Err{id.error()};
    // Only the id is required. The three fields stay optional all the way into log_update_meta, so
    // an absent field can be told from one sent as an empty string.
    auto name = c.opt("name", json::read_string);
    if (!name) co_return Err{name.error()};
    auto contest_id = c.opt("contestId", json::read_string);
    if (!contest_id) co_return Err{contest_id.error()};
    auto setup_id = c.opt("setupId", json::read_string);
    if (!setup_id) co_return Err{setup_id.error()};
    auto dir = c.app().app_data_dir();
    auto r = co_await logs::log_update_meta(std::move(dir), c.app().blocking(), std::move(*id),
                                            std::move(*name), std::move(*contest_id), std::move(*setup_id));
    co_return reply(std::move(r));
  });
  t.add_async("log_op", [](Call c) -> awaitable<Reply> {
    auto id = c.arg("id", json::read_string);
    if (!id) co_return Err{id.error()};
    // The operation is decoded completely before log_op is called, so a malformed one is refused
    // without reaching the store.
    auto op = c.arg("op", logs::read_log_op_arg);
    if (!op) co_return Err{op.error()};
    auto dir = c.app().app_data_dir();
    auto r = co_await logs::log_op(std::move(dir), c.app().blocking(), std::move(*id), std::move(*op));
    co_return reply(std::move(r));
  });
  t.add_async("log_save", [](Call c) -> awaitable<Reply> {
    auto id = c.arg("id", json::read_string);
    if (!id) co_return Err{id.error()};
    auto read_qsos = [&c] { return c.arg_text("qsos", logs::read_qsos_text); };
    // The same borrowing of c as in log_create, but here "qsos" is required: arg_text fails on a
    // missing key where opt_text would give an empty optional. A list that cannot be read ends the
    // command before log_save is called, so it cannot replace anything stored.
    auto qsos = co_await run_blocking(c.app(), read_qsos);
    if (!qsos) co_return Err{qsos.error()};
    auto dir = c.app().app_data_dir();
    auto r = co_await logs::log_save(std::move(dir), c.app().blocking(), std::move(*id), std::move(*qsos));
    co_return reply(std::move(r));
  });
  t.add_async("log_delete", [](Call c) -> awaitable<Reply> {
    auto id = c.arg("id", json::read_string);
    if (!id) co_return Err{id.error()};
    auto dir = c.app().app_data_dir();
    // A missing or unreadable id has already been answered, so log_delete is always given a
    // definite id.
    auto r = co_await logs::log_delete(std::move(dir), c.app().blocking(), std::move(*id));
    co_return reply(std::move(r));
  });
}

}  // namespace zuv::ipc
