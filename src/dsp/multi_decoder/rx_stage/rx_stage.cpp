/*
 * Wraps a decoder that it owns behind the receive chain's interface, forwarding each call
 * unchanged, and supplies the factory that builds one per connection.
 */
#include "dsp/multi_decoder/rx_stage/rx_stage.h"

#include "dsp/multi_decoder/multi_decoder.h"
#include "tci/client.h"

namespace zuv {
namespace {

class Stage final : public RxMultiDecoder {
 public:
  explicit Stage(MultiDecoder d) : d_(std::move(d)) {}
  void process_audio(std::span<const float> proc) override { multi_decoder_process_audio(d_, proc); }
  void update_slots(std::span<const float> mags_db, uint64_t fft_size) override {
    multi_decoder_update_slots(d_, mags_db, fft_size);
  }
  void main_text(std::string_view text, float mark_hz, float space_hz) override {
    multi_decoder_main_text(d_, text, mark_hz, space_hz);
  }

 private:
  MultiDecoder d_;
};

}  // namespace

std::unique_ptr<RxMultiDecoder> multi_decoder_stage(MultiDecoder decoder) {
  return std::make_unique<Stage>(std::move(decoder));
}

std::function<std::unique_ptr<RxMultiDecoder>(TciClient&, uint32_t)> multi_decoder_rx_factory(SignalEventSink emit) {
  // The call store is read from the client when the stage is built, not when the factory is made.
  // Each decoder gets its own copy of emit, so the factory can be called again.
  return [emit = std::move(emit)](TciClient& client, uint32_t rate) {
    return multi_decoder_stage(multi_decoder_new(rate, emit, client.scp));
  };
}

}  // namespace zuv
