// The recorder's commands: rec_start and rec_stop, both asynchronous (the file work runs on the
// blocking pool, so neither holds a runtime thread while the disk works), and rec_status, the
// running recording for a window that has just opened.
#include "ipc/command_areas.h"
#include "recorder/rec_commands.h"
#include "runtime/blocking.h"

namespace zuv::ipc {

using boost::asio::awaitable;

// A stalled disk must not leave the REC button waiting: after this long rec_stop answers "saving",
// and "rec:state" tells the outcome when the files are complete.
constexpr std::chrono::seconds kStopWait{5};

void register_recorder_commands(CommandTable& t) {
  t.add_async("rec_start", [](Call c) -> awaitable<Reply> {
    auto state = c.state();
    if (!state) co_return Err{state.error()};
    auto folder = c.opt("folder", json::read_string);
    if (!folder) co_return Err{folder.error()};
    auto band = c.arg("band", json::read_string);
    if (!band) co_return Err{band.error()};
    auto parts = c.arg("parts", json::read_string_list);
    if (!parts) co_return Err{parts.error()};
    auto info = c.arg("info", json::read_string_list);
    if (!info) co_return Err{info.error()};
    auto sheet = c.opt("sheet", read_sheet);
    if (!sheet) co_return Err{sheet.error()};
    auto seconds = c.arg("seconds", json::read_u64);
    if (!seconds) co_return Err{seconds.error()};
    auto iq = c.arg("iq", json::read_bool);
    if (!iq) co_return Err{iq.error()};

    TciClient& tci = *(*state)->tci;
    RecStartArgs args{std::move(*folder), std::move(*band), std::move(*parts), std::move(*info),
                      std::move(*sheet),  *seconds,         *iq};
    auto request = rec_start_request(std::move(args), tci_rig(tci));
    if (!request) co_return Err{request.error()};
    auto job = [req = std::move(*request)]() { return recorder_start(RECORDER, req); };
    Result<RecorderStatus> started = co_await run_blocking(c.app(), std::move(job));
    if (!started) co_return Err{started.error()};
    if (*iq) co_await rec_start_iq(tci);
    co_return reply(recorder_status_json(*started));
  });
  t.add_async("rec_stop", [](Call c) -> awaitable<Reply> {
    auto job = [] { return recorder_stop_reported(RECORDER, kStopWait); };
    std::optional<RecorderStatus> stopped = co_await run_blocking(c.app(), std::move(job));
    if (auto state = c.state()) co_await rec_stop_iq(*(*state)->tci);
    if (!stopped) co_return reply_null();
    co_return reply(recorder_status_json(*stopped));
  });
  t.add_sync("rec_status", [](const Call&) -> Reply {
    auto running = recorder_running_status(RECORDER);
    if (!running) return reply_null();
    return reply(recorder_status_json(*running));
  });
}

}  // namespace zuv::ipc
