/*
 * Takes a command by name from the window, runs its handler and sends back one reply. Handlers are
 * registered as either synchronous or asynchronous; invoke_dispatch looks up the row, then runs
 * the first kind on the spot and starts the second as a coroutine on the app's runtime. A standard
 * exception from either kind is logged and becomes an error reply. An unknown name gets no reply,
 * only a false result, so the caller must answer it.
 */
#include "ipc/dispatch.h"

#include <boost/asio/co_spawn.hpp>
#include <spdlog/spdlog.h>


namespace zuv::ipc {

std::string missing_key_error(std::string_view cmd, std::string_view key) {
  return "command " + std::string(cmd) + " missing required key " + std::string(key);
}

std::string invalid_args_error(std::string_view cmd, std::string_view key, std::string_view why) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(cmd) + "`: " + std::string(why);
}

std::string state_not_managed_error(std::string_view cmd) {
  return "state not managed for field `state` on command `" + std::string(cmd) +
         "`. You must call `.manage()` before using this command";
}

Result<std::shared_ptr<AppState>> Call::state() const {
  // The handle is tested first, so try_state is never asked of an invalid one; both cases give the
  // same error.
  auto s = app_.valid() ? app_.try_state<AppState>() : nullptr;
  if (!s) return Err{state_not_managed_error(cmd_)};
  return s;
}

void CommandTable::add_sync(std::string name, SyncWork work) {
  // A row has one handler and one null, and invoke_dispatch chooses by testing sync. Adding a name
  // again replaces its row.
  rows_[std::move(name)] = CommandRow{std::move(work), nullptr};
}

void CommandTable::add_async(std::string name, AsyncWork work) {
  rows_[std::move(name)] = CommandRow{nullptr, std::move(work)};
}

// The returned pointer refers into the table, so it is good only while that row exists.
const CommandRow* CommandTable::find(std::string_view name) const {
  // Every command name is 6 to 20 characters long: anything else is unknown at once.
  if (name.size() < 6 || name.size() > 20) return nullptr;
  auto it = rows_.find(std::string(name));
  return it == rows_.end() ? nullptr : &it->second;
}

bool invoke_dispatch(const CommandTable& table, shell::Invoke& inv) {
  const CommandRow* row = table.find(inv.cmd);
  if (!row) return false;
  // The arguments are moved out of inv only after the name is found, so an unknown command leaves
  // inv intact.
  Call call(inv.cmd, std::move(inv.args), inv.window, inv.app);
  if (row->sync) {
    Reply r = [&]() -> Reply {
      try {
        return row->sync(call);
      } catch (const std::exception& e) {
        spdlog::error("ipc: command {} failed: {}", call.cmd(), e.what());
        return Err{"command " + call.cmd() + " failed: " + e.what()};
      }
    }();
    inv.respond(std::move(r));
    return true;
  }
  // Asynchronous: nothing keeps the task; the window's promise is its only observer.
  auto respond = inv.respond;
  // The task can outlive this call and inv, so it gets copies of the responder, the name and the
  // handler.
  std::string cmd = inv.cmd;
  auto work = row->async;
  boost::asio::co_spawn(
      inv.app.runtime(),
      [work, call = std::move(call)]() mutable -> boost::asio::awaitable<std::optional<Reply>> {
        Reply r = co_await work(std::move(call));
        co_return std::optional<Reply>(std::move(r));
      },
      [respond, cmd](std::exception_ptr e, std::optional<Reply> r) {
        // After an exception the result is only default-constructed, hence the optional: it is
        // empty then.
        if (e || !r) {
          std::string what = "unknown failure";
          try {
            if (e) std::rethrow_exception(e);
          } catch (const std::exception& ex) {
            what = ex.what();
          } catch (...) {
          }
          spdlog::error("ipc: command {} failed: {}", cmd, what);
          respond.err("command " + cmd + " failed: " + what);
          return;
        }
        respond(std::move(*r));
      });
  // True means the command was accepted; an asynchronous reply may still be to come.
  return true;
}

}  // namespace zuv::ipc
