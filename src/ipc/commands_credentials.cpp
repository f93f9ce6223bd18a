// The DX-cluster password in the system's credential store. Both commands may wait for the store
// (a locked keyring), so they run on the blocking pool; neither logs its argument or reply.
#include "ipc/command_areas.h"
#include "runtime/blocking.h"
#include "shell/native/credentials.h"

namespace zuv::ipc {

using boost::asio::awaitable;

void register_credentials_commands(CommandTable& t) {
  t.add_async("cluster_password_get", [](Call c) -> awaitable<Reply> {
    auto job = []() -> Reply { return reply(credentials::cluster_password_get()); };
    Reply r = co_await run_blocking(c.app(), std::move(job));
    co_return r;
  });
  t.add_async("cluster_password_set", [](Call c) -> awaitable<Reply> {
    auto password = c.arg("password", json::read_string);
    if (!password) co_return Err{password.error()};
    auto job = [p = std::move(*password)]() -> Reply {
      return reply(credentials::cluster_password_set(p));
    };
    Reply r = co_await run_blocking(c.app(), std::move(job));
    co_return r;
  });
}

}  // namespace zuv::ipc
