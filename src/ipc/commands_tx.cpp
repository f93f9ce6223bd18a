// The transmit commands: fixed text, live transmission (start, push, finish), abort, and the
// running transmission for a window that starts.
#include "ipc/command_areas.h"
#include "tx/tx_commands.h"

namespace zuv::ipc {

using boost::asio::awaitable;

void register_tx_commands(CommandTable& t) {
  t.add_async("transmit", [](Call c) -> awaitable<Reply> {
    auto state = c.state();
    if (!state) co_return Err{state.error()};
    auto text = c.arg("text", json::read_string);
    if (!text) co_return Err{text.error()};
    std::shared_ptr<TciClient> tci = (*state)->tci;
    co_return reply(co_await transmit(*tci, std::move(*text)));
  });
  t.add_async("tx_live_start", [](Call c) -> awaitable<Reply> {
    auto state = c.state();
    if (!state) co_return Err{state.error()};
    auto text = c.arg("text", json::read_string);
    if (!text) co_return Err{text.error()};
    std::shared_ptr<TciClient> tci = (*state)->tci;
    co_return reply(co_await tx_live_start(*tci, std::move(*text)));
  });
  t.add_sync("tx_live_push", [](const Call& c) -> Reply {
    auto state = c.state();
    if (!state) return Err{state.error()};
    auto text = c.arg("text", json::read_string);
    if (!text) return Err{text.error()};
    return reply(tx_live_push(*(*state)->tci, *text));
  });
  t.add_sync("tx_live_finish", [](const Call& c) -> Reply {
    auto state = c.state();
    if (!state) return Err{state.error()};
    return reply(tx_live_finish(*(*state)->tci));
  });
  t.add_async("tx_abort", [](Call c) -> awaitable<Reply> {
    auto state = c.state();
    if (!state) co_return Err{state.error()};
    std::shared_ptr<TciClient> tci = (*state)->tci;
    (void)co_await tx_abort(*tci);
    co_return reply_null();
  });
  // A window that has just (re)started learns the transmission it may have to end.
  t.add_sync("tx_status", [](const Call& c) -> Reply {
    auto state = c.state();
    if (!state) return Err{state.error()};
    return reply(tx_state(*(*state)->tci));
  });
}

}  // namespace zuv::ipc
