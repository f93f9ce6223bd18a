// The RTTY parameter commands (asynchronous; their work is a short copy under the holder's lock).
#include "dsp/rtty/rtty_params.h"
#include "ipc/command_areas.h"
#include "runtime/process_settings.h"

namespace zuv::ipc {

using boost::asio::awaitable;

void register_rtty_commands(CommandTable& t) {
  t.add_async("get_rtty_config", [](Call c) -> awaitable<Reply> {
    auto state = c.state();
    if (!state) co_return Err{state.error()};
    auto config = get_rtty_config(*(*state)->rtty_config);
    // The sideband the tones were made for: a page that starts without a radio reads REV against it.
    if (config) (*config)["upper"] = SIDEBAND_UPPER.load(kRelaxed);
    co_return reply(std::move(config));
  });
  t.add_async("set_rtty_config", [](Call c) -> awaitable<Reply> {
    auto state = c.state();
    if (!state) co_return Err{state.error()};
    auto mark = c.arg("markHz", json::read_f32);
    if (!mark) co_return Err{mark.error()};
    auto space = c.arg("spaceHz", json::read_f32);
    if (!space) co_return Err{space.error()};
    auto baud = c.arg("baud", json::read_f32);
    if (!baud) co_return Err{baud.error()};
    auto tx_mark = c.opt("txMarkHz", json::read_f32);
    if (!tx_mark) co_return Err{tx_mark.error()};
    auto tx_space = c.opt("txSpaceHz", json::read_f32);
    if (!tx_space) co_return Err{tx_space.error()};
    co_return reply(set_rtty_config(*(*state)->rtty_config, *mark, *space, *baud, *tx_mark, *tx_space));
  });
  t.add_async("set_rtty_squelch", [](Call c) -> awaitable<Reply> {
    auto state = c.state();
    if (!state) co_return Err{state.error()};
    auto squelch = c.arg("squelch", json::read_f32);
    if (!squelch) co_return Err{squelch.error()};
    co_return reply(set_rtty_squelch(*(*state)->rtty_config, *squelch));
  });
}

}  // namespace zuv::ipc
