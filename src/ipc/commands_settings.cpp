// The synchronous commands whose whole work is storing a process-wide value.
#include <algorithm>
#include <mutex>

#include "common/unicode_space.h"
#include "ipc/command_areas.h"
#include "ipc/fkeys_reload.h"
#include "runtime/process_settings.h"
#include "skim/normalise_call.h"

namespace zuv::ipc {

namespace {

// One bool argument stored in one flag.
SyncWork store_flag(std::atomic<bool>& flag, const char* key) {
  // The handler keeps a reference to the flag and the bare key pointer, and it lives as long as
  // the command table. Pass only flags that last for the whole process and string literals as
  // keys.
  return [&flag, key](const Call& c) -> Reply {
    auto on = c.arg(key, json::read_bool);
    if (!on) return Err{on.error()};
    flag.store(*on, kRelaxed);
    return reply_null();
  };
}

}  // namespace

namespace {
// Cleans a list of calls, keeping their order and any duplicates. The length is tested after
// trimming and normalising: a result of "K1" is dropped, while "K1A" stays. An empty input gives
// an empty list, which clears the stored calls.
std::vector<std::string> own_calls_from(const std::vector<std::string>& given) {
  std::vector<std::string> out;
  for (const auto& text : given) {
    std::string call = normalise_call(trim_unicode(text));
    if (call.size() >= 3) out.push_back(std::move(call));
  }
  return out;
}

}  // namespace

void register_settings_commands(CommandTable& t) {
  t.add_sync("set_fkeys", [](const Call& c) -> Reply {
    auto global = c.arg("global", json::read_bool);
    if (!global) return Err{global.error()};
    auto ctrl_row = c.arg("ctrlRow", json::read_bool);
    if (!ctrl_row) return Err{ctrl_row.error()};
    // Both arguments have been read before the first store, so a bad ctrlRow leaves both flags as
    // they were. The notification follows both stores, so one call causes one reload request.
    FKEYS_GLOBAL.store(*global, kRelaxed);
    FKEYS_CTRL_ROW.store(*ctrl_row, kRelaxed);
    fkeys_reload_notify();
    return reply_null();
  });
  t.add_sync("set_on_air", [](const Call& c) -> Reply {
    auto on = c.arg("on", json::read_bool);
    if (!on) return Err{on.error()};
    ON_AIR.store(*on, kRelaxed);
    // The function keys are told about this flag too, as in set_fkeys.
    fkeys_reload_notify();
    return reply_null();
  });
  t.add_sync("set_tx_level", [](const Call& c) -> Reply {
    auto pct = c.arg("pct", json::read_u32);
    if (!pct) return Err{pct.error()};
    // Keeps the level within 1 to 100: 0 becomes 1, 55 stays 55 and 250 becomes 100. Zero is never
    // stored.
    TX_LEVEL_PCT.store(*pct == 0 ? 1u : std::min<uint32_t>(*pct, 100), kRelaxed);
    return reply_null();
  });
  t.add_sync("set_tx_delay", [](const Call& c) -> Reply {
    auto ms = c.arg("ms", json::read_u32);
    if (!ms) return Err{ms.error()};
    // Only the upper end is limited: 350 becomes 200, while 0 is kept.
    TX_DELAY_MS.store(std::min<uint32_t>(*ms, 200), kRelaxed);
    return reply_null();
  });
  t.add_sync("set_wf_resolution", [](const Call& c) -> Reply {
    auto fft = c.arg("fft", json::read_u32);
    if (!fft) return Err{fft.error()};
    // Only two sizes are ever stored, whatever is asked for: 16384 or more gives 16384, and
    // anything lower, such as 12000 or 0, gives 8192.
    WF_FFT_SIZE.store(*fft >= 16384 ? 16384u : 8192u, kRelaxed);
    return reply_null();
  });
  t.add_sync("set_dx_filter", store_flag(DX_FILTER_ON, "on"));
  t.add_sync("set_noise_blanker", store_flag(NOISE_BLANKER_ON, "on"));
  t.add_sync("set_auto_notch", store_flag(AUTO_NOTCH_ON, "on"));
  // This flag is true when everything is accepted, so "on" and "filtering" are opposites here,
  // unlike in the three lines above.
  t.add_sync("set_spot_filter", store_flag(SPOT_FILTER_ACCEPT_ALL, "acceptAll"));
  t.add_sync("set_own_calls", [](const Call& c) -> Reply {
    auto calls = c.arg("calls", json::read_string_list);
    if (!calls) return Err{calls.error()};
    auto fresh = own_calls_from(*calls);
    {
      // The new list is built before the lock is taken, so the lock covers only the swap. The old
      // list ends up in fresh and is freed after the lock is released.
      std::unique_lock lock(OWN_CALLS.lock);
      OWN_CALLS.calls.swap(fresh);
    }
    return reply_null();
  });
}

}  // namespace zuv::ipc
