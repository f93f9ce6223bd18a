#include "app/setup.h"

#include <filesystem>

#include <spdlog/spdlog.h>

#include "app/leftovers.h"
#include "calldb/calldb_update.h"
#include "dsp/multi_decoder/rx_stage/rx_stage.h"
#include "dsp/rx_chain/rx_chain_session.h"
#include "dsp/skimmer/skimmer_thread.h"
#include "fkeys/fkeys.h"
#include "ipc/app_state.h"
#include "radio_spots/radio_ops.h"
#include "radio_spots/registry.h"
#include "recorder/attach.h"
#include "updater/whats_new.h"

namespace zuv {

Status app_setup(const shell::AppHandle& app) {
  auto emit = [app](const std::string& event, const nlohmann::ordered_json& payload) {
    (void)app.emit(event, payload);
  };

  // 1-4: the shared objects, each created once.
  auto rtty_config = rtty_shared_new();
  auto scp = scp_store_new();
  auto tci = std::make_shared<TciClient>(emit, rtty_config, scp);
  tci->delete_stale_spots = radio_spot_delete_stale;  // at every "ready" of the radio
  auto emit_json = [app](std::string_view event, std::string_view json) { (void)app.emit_json(event, json); };
  RxChainHookConfig chain;
  chain.emit = emit_json;
  chain.emit_together = [app](std::span<const RxChainEvent> events) {
    std::vector<shell::EventText> texts;
    texts.reserve(events.size());
    for (const RxChainEvent& e : events) texts.push_back({e.event, e.payload});
    (void)app.emit_json_together(texts);
  };
  chain.wanted = [app](std::string_view event) { return app.listened(event); };
  chain.recorder_push_text = recorder_text_hook(RECORDER);
  chain.make_multi_decoder = multi_decoder_rx_factory(emit_json);
  tci->hooks.make_rx_chain = rx_chain_hook(std::move(chain));
  recorder_attach(RECORDER, tci, app.runtime(), emit);
  skimmer_link_hooks(tci->hooks);
  auto calldb = calldb_shared_new();

  // 5-6: background work that nothing waits for.
  start_calldb_startup_task(app, scp, calldb);
  skimmer_thread_start(emit_json, scp);

  // 7: the application data folder; a folder that cannot be had only leaves the spot file unset.
  // What writes of an earlier run left half-done goes before anything writes again.
  if (auto dir = app.app_data_dir()) {
    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
    remove_leftovers_at_start(*dir);
    radio_spot_path(*dir);  // "spots_on_radio.txt" in that folder
  }

  // 8: the state every command receives.
  app.manage(std::make_shared<AppState>(AppState{tci, rtty_config, scp, calldb}));

  // 9-10.
  updater::whats_new_check(app);
  fkeys::fkeys_start(emit);
  return {};
}

}  // namespace zuv
