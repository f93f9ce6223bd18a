// The radio link's commands: connection, raw text, PTT, frequency, sideband, DIGU restore and the
// spots on the radio's panadapter. All asynchronous except set_digu_restore.
#include "ipc/command_areas.h"
#include "radio_spots/radio_ops.h"
#include "tci/commands.h"

namespace zuv::ipc {

using boost::asio::awaitable;

// The handlers that follow share one pattern. They fetch the state first, so without it the error
// is about the state even when arguments are missing too. The local state also holds a shared
// pointer to AppState in the coroutine's frame, which keeps that object alive while the radio call
// is awaited.
void register_tci_commands(CommandTable& t) {
  t.add_async("tci_connect", [](Call c) -> awaitable<Reply> {
    auto state = c.state();
    if (!state) co_return Err{state.error()};
    auto url = c.arg("url", json::read_string);
    if (!url) co_return Err{url.error()};
    // This call gets the shared pointer itself, so it can share ownership of the client; the other
    // commands here pass a plain reference.
    TciReply r = co_await tci_connect((*state)->tci, *url);
    co_return reply(std::move(r));
  });
  t.add_async("tci_disconnect", [](Call c) -> awaitable<Reply> {
    auto state = c.state();
    if (!state) co_return Err{state.error()};
    TciReply r = co_await tci_disconnect(*(*state)->tci);
    co_return reply(std::move(r));
  });
  t.add_async("tci_status", [](Call c) -> awaitable<Reply> {
    auto state = c.state();
    if (!state) co_return Err{state.error()};
    TciReply r = co_await tci_status(*(*state)->tci);
    co_return reply(std::move(r));
  });
  t.add_async("tci_send", [](Call c) -> awaitable<Reply> {
    auto state = c.state();
    if (!state) co_return Err{state.error()};
    auto raw = c.arg("raw", json::read_string);
    if (!raw) co_return Err{raw.error()};
    // The text is handed over as it was given; nothing here checks or completes it.
    TciReply r = co_await tci_send(*(*state)->tci, *raw);
    co_return reply(std::move(r));
  });
  t.add_async("set_ptt", [](Call c) -> awaitable<Reply> {
    auto state = c.state();
    if (!state) co_return Err{state.error()};
    auto on = c.arg("on", json::read_bool);
    if (!on) co_return Err{on.error()};
    // The reply waits for set_ptt to finish, so the page learns its outcome and not merely that
    // the request was accepted.
    TciReply r = co_await set_ptt(*(*state)->tci, *on);
    co_return reply(std::move(r));
  });
  t.add_async("set_freq", [](Call c) -> awaitable<Reply> {
    auto state = c.state();
    if (!state) co_return Err{state.error()};
    auto hz = c.arg("hz", json::read_u64);
    if (!hz) co_return Err{hz.error()};
    auto center = c.arg("center", json::read_bool);
    if (!center) co_return Err{center.error()};
    // Both hz and center are required. A call that omits center is refused instead of being given
    // a default, so the caller has to decide.
    TciReply r = co_await set_freq(*(*state)->tci, *hz, *center);
    co_return reply(std::move(r));
  });
  t.add_async("set_sideband", [](Call c) -> awaitable<Reply> {
    auto state = c.state();
    if (!state) co_return Err{state.error()};
    auto upper = c.arg("upper", json::read_bool);
    if (!upper) co_return Err{upper.error()};
    TciReply r = co_await set_sideband(*(*state)->tci, *upper);
    co_return reply(std::move(r));
  });
  t.add_sync("set_digu_restore", [](const Call& c) -> Reply {
    auto state = c.state();
    if (!state) return Err{state.error()};
    // An absent value is meaningful and differs from 0: set_digu_restore receives an empty
    // optional in the first case and the number 0 in the second.
    auto value = c.opt("value", json::read_i32);
    if (!value) return Err{value.error()};
    return reply(set_digu_restore(*(*state)->tci, *value));
  });
  t.add_async("radio_spot", [](Call c) -> awaitable<Reply> {
    auto state = c.state();
    if (!state) co_return Err{state.error()};
    // All five arguments are required and are read in a fixed order, with the first failure
    // answered alone. If both "owner" and "hz" are missing, the reply names only "owner", and "hz"
    // shows up on the next try.
    auto owner = c.arg("owner", json::read_string);
    if (!owner) co_return Err{owner.error()};
    auto call = c.arg("call", json::read_string);
    if (!call) co_return Err{call.error()};
    auto hz = c.arg("hz", json::read_u64);
    if (!hz) co_return Err{hz.error()};
    auto color = c.arg("color", json::read_u32);
    if (!color) co_return Err{color.error()};
    auto text = c.arg("text", json::read_string);
    if (!text) co_return Err{text.error()};
    // The strings are locals of the coroutine, so they last until the awaited call has finished.
    TciReply r = co_await radio_spot(*(*state)->tci, *owner, *call, *hz, *color, *text);
    co_return reply(std::move(r));
  });
  t.add_async("radio_spot_delete", [](Call c) -> awaitable<Reply> {
    auto state = c.state();
    if (!state) co_return Err{state.error()};
    auto owner = c.arg("owner", json::read_string);
    if (!owner) co_return Err{owner.error()};
    auto call = c.arg("call", json::read_string);
    if (!call) co_return Err{call.error()};
    // A spot is named for deletion by owner and call alone, without its frequency. The caller must
    // therefore repeat the same pair it gave to radio_spot.
    TciReply r = co_await radio_spot_delete(*(*state)->tci, *owner, *call);
    co_return reply(std::move(r));
  });
}

}  // namespace zuv::ipc
