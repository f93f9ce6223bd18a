// The receive chain: what happens to every mono receive-audio frame of one radio connection.
// The raw audio feeds the two spectrum analysers ("spectrum", "spectrum:hd"); a copy passes the
// noise blanker and the automatic notch and then feeds the multi-decoder, the DX NOISE FILTER
// decoder ("rtty:dx"), the STANDARD decoder ("rtty") and the tuning scope ("scope"). The stages
// follow the shared RTTY parameters through their change counter, retuning in place for small
// changes and rebuilding otherwise. While the program transmits and for 300 ms after, the
// decoders, the multi-decoder and the scope get nothing; the spectra go on.
// No task of its own: the connection task calls `rx_chain_process` one frame at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dsp/dx/dx_demod.h"
#include "dsp/nb/noise_blanker.h"
#include "dsp/notch/auto_notch.h"
#include "dsp/rtty/rtty_demod.h"
#include "dsp/rtty/rtty_params.h"
#include "dsp/spectrum/spectrum_analyser.h"
#include "dsp/spectrum/tuning_scope.h"

namespace zuv {

// The multi-decoder as the chain drives it; its area supplies it.
struct RxMultiDecoder {
  virtual ~RxMultiDecoder() = default;
  virtual void process_audio(std::span<const float> proc) = 0;
  virtual void update_slots(std::span<const float> mags_db, uint64_t fft_size) = 0;
  virtual void main_text(std::string_view text, float mark_hz, float space_hz) = 0;
};

// One event of a frame: its name (a literal of the chain's own) and its payload as JSON.
struct RxChainEvent {
  std::string_view event;
  std::string payload;
};

// What the chain uses of the rest of the program. Empty functions are no-ops (no multi-decoder
// area yet, no recorder yet); `muted` empty means never muted.
struct RxChainServices {
  std::shared_ptr<RttyShared> rtty;
  // An event with its payload already written as JSON; a failed emit is the sink's business.
  std::function<void(std::string_view event, std::string_view payload_json)> emit;
  // When set, a frame's events go out through it instead, all in one call and in order, so that a
  // window takes them together (the pictures come three at a time, ~47 times a second).
  std::function<void(std::span<const RxChainEvent> events)> emit_together;
  // Whether a window takes the event now; empty means always. The pictures' payloads (tens of
  // kilobytes of numbers, ~140 a second) are written only for someone.
  std::function<bool(std::string_view event)> wanted;
  std::function<bool()> muted;  // transmitting, or less than 300 ms since
  std::function<std::unique_ptr<RxMultiDecoder>(uint32_t rate)> make_multi_decoder;
  std::function<void(uint8_t decoder, std::string_view text)> recorder_push_text;  // 0 STANDARD, 1 DX
};

// The process-wide switches, read once per frame.
struct RxChainSwitches {
  bool noise_blanker = true;
  bool auto_notch = true;
  bool dx_filter = false;
  uint64_t wf_fft_size = 8192;
};
RxChainSwitches rx_chain_switches_now();

struct RxChainState {
  bool first_frame_logged = false;
  uint32_t rate = 0;  // of the frames the stages were built for
  std::optional<NoiseBlanker> noise_blanker;
  uint32_t noise_blanker_rate = 0;
  std::optional<AutoNotch> notch;
  uint32_t notch_rate = 0;
  std::optional<SpectrumAnalyser> spectrum;
  std::optional<SpectrumAnalyser> spectrum_hd;
  std::unique_ptr<RxMultiDecoder> multi_decoder;
  bool multi_decoder_tried = false;
  std::optional<RttyDemod> standard;
  uint64_t standard_gen = 0;
  float tuning_mark = 0, tuning_space = 0;
  std::optional<TuningScope> scope;
  std::optional<DxFilterDemod> dx;
  uint64_t dx_gen = 0;
  bool dx_resync_due = false;

  std::vector<float> proc;  // reused per frame
  // The frame's events, in order, sent when the frame is done (their strings are reused).
  std::vector<RxChainEvent> held;
  std::size_t held_count = 0;
};

// Number of HD bins kept: ceil(size * 15600 / max(rate, 1)), in 32-bit floats, saturating.
std::size_t rx_chain_hd_bins(uint64_t fft_size, uint32_t sample_rate);
// Cuts an HD frame to its bins and rounds every value to 0.1 dB (halves away from zero).
void rx_chain_trim_hd(SpectrumFrame& frame);

void rx_chain_process(RxChainState& state, const RxChainServices& services, std::span<const float> mono,
                      uint32_t rate, const RxChainSwitches& switches = rx_chain_switches_now());

}  // namespace zuv
