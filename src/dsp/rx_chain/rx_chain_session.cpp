/*
 * Ties the chain to one client: the constructor turns the hook configuration into the chain's
 * services, and process checks the frame before handing it on. Some services hold a reference to
 * the client, so the client must outlive the session.
 */
#include "dsp/rx_chain/rx_chain_session.h"

#include <cmath>

#include <spdlog/spdlog.h>

#include "tci/client.h"

namespace zuv {

namespace {

class ChainSession final : public RxChainSession {
 public:
  ChainSession(TciClient& client, const RxChainHookConfig& config) {
    services_.rtty = client.rtty_config;
    services_.muted = [&client] { return tci_tx_audio_wanted(client); };
    // An empty function must stay empty here. Wrapped in the lambda it would look set, and calling
    // it would throw.
    if (config.make_multi_decoder)
      services_.make_multi_decoder = [&client, make = config.make_multi_decoder](uint32_t rate) {
        return make(client, rate);
      };
    services_.recorder_push_text = config.recorder_push_text;
    services_.wanted = config.wanted;
    if (config.emit) {
      services_.emit = config.emit;
      services_.emit_together = config.emit_together;
    } else {
      services_.emit = [&client](std::string_view event, std::string_view json) {
        if (!client.app) return;
        // With exceptions off, malformed JSON gives a discarded value instead of throwing through
        // the audio path.
        client.app(std::string(event), nlohmann::ordered_json::parse(json, nullptr, false));
      };
    }
  }

  void process(std::span<const float> mono, uint32_t rate) override {
    if (rate < kRxChainMinRate || rate > kRxChainMaxRate) {
      // One warning per session, however many frames are skipped.
      if (!rate_warned_) spdlog::warn("rx chain: receive audio at {} Hz ignored", rate);
      rate_warned_ = true;
      return;
    }
    // A damaged frame's NaN or infinity would stay in every recursive stage for good.
    bool finite = true;
    for (float v : mono)
      if (!std::isfinite(v)) {
        finite = false;
        break;
      }
    if (!finite) {
      // The input is read-only, so a damaged frame is repaired in a copy. `clean_` is a member and
      // keeps its memory; `mono` points into it until the chain returns.
      clean_.assign(mono.begin(), mono.end());
      for (float& v : clean_)
        if (!std::isfinite(v)) v = 0.0f;
      mono = clean_;
    }
    rx_chain_process(state_, services_, mono, rate);
  }

 private:
  RxChainServices services_;
  RxChainState state_;
  std::vector<float> clean_;
  bool rate_warned_ = false;
};

}  // namespace

std::function<std::unique_ptr<RxChainSession>(TciClient&)> rx_chain_hook(RxChainHookConfig config) {
  return [config = std::move(config)](TciClient& client) -> std::unique_ptr<RxChainSession> {
    // The configuration is copied, not moved, because the hook may be called again for the next
    // connection.
    return std::make_unique<ChainSession>(client, config);
  };
}

}  // namespace zuv
