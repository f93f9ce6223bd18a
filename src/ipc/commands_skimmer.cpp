// The band skimmer's commands: skimmer_start {loHz, hiHz} and skimmer_stop, both asynchronous.
#include "dsp/skimmer/commands/skimmer_commands.h"
#include "ipc/command_areas.h"

namespace zuv::ipc {

using boost::asio::awaitable;

void register_skimmer_commands(CommandTable& t) {
  t.add_async("skimmer_start", [](Call c) -> awaitable<Reply> {
    auto state = c.state();
    if (!state) co_return Err{state.error()};
    auto lo = c.arg("loHz", json::read_u64);
    if (!lo) co_return Err{lo.error()};
    auto hi = c.arg("hiHz", json::read_u64);
    if (!hi) co_return Err{hi.error()};
    // Only the form of the two numbers is checked here; a refusal of the range itself comes back
    // as the error of skimmer_start.
    Result<IqSegment> r = co_await skimmer_start(*(*state)->tci, *lo, *hi);
    if (!r) co_return Err{r.error()};
    // The segment is already written as JSON text, so it is wrapped and not converted again.
    co_return JsonText{iq_segment_json(*r)};
  });
  t.add_async("skimmer_stop", [](Call c) -> awaitable<Reply> {
    auto state = c.state();
    if (!state) co_return Err{state.error()};
    // The call's outcome is not reported: once the state is found, the answer is null.
    co_await skimmer_stop(*(*state)->tci);
    co_return reply_null();
  });
}

}  // namespace zuv::ipc
