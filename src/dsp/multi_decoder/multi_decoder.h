// The multi-decoder: decodes every RTTY signal it finds in the receive passband beside the
// operator's own decoders. Up to 32 slots, each a DX NOISE FILTER demodulator fixed on one tone
// pair, re-detected from an averaged spectrum every 140 spectrum frames (about 3 s at 48 kHz).
// Every audio block runs through all slots; their text, and the STANDARD decoder's text for the
// operator's tuned signal (the main signal), feed call tracks per frequency, and the calls found
// there go out as "signal:spot" and "signal:retract".
// One per radio connection, driven only by the connection task, one call at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "callfix/callfix.h"
#include "dsp/dx/dx_demod.h"
#include "dsp/multi_decoder/event_sink.h"
#include "scp/scp_store.h"
#include "skim/call_track.h"

namespace zuv {

struct MultiSlot {
  DxFilterDemod demod;  // built once, never retuned
  float mark_hz = 0.0f;
  float space_hz = 0.0f;
  std::optional<std::string> last_call;
  bool last_sure = false;
  Instant last_spot{};
  Instant last_text{};
  bool finalised = true;
  CallfixCache callfix_cache;
};

struct MultiDecoder {
  SignalEventSink app;
  std::shared_ptr<ScpStore> scp;
  uint32_t sample_rate = 0;
  std::size_t fft_size = 0;
  std::optional<std::vector<float>> spectrum_avg;
  uint32_t frame_counter = 0;
  bool sideband_upper = false;
  std::vector<MultiSlot> slots;  // at most 32
  std::vector<CallTrack> tracks;

  // The main signal: the operator's tuned signal, fed from the STANDARD decoder.
  DecodedText main_text;
  std::optional<std::string> main_call;
  bool main_sure = false;
  Instant main_last_spot{};
  Instant main_last_text{};
  bool main_finalised = true;
  float main_mark_hz = 0.0f;
  float main_space_hz = 0.0f;
  CallfixCache main_callfix_cache;

  DecoderClock clock;
};

inline constexpr std::size_t kMultiMaxSlots = 32;
inline constexpr uint32_t kMultiPassFrames = 140;

// `clock` empty: the steady clock.
MultiDecoder multi_decoder_new(uint32_t sample_rate, SignalEventSink app, std::shared_ptr<ScpStore> scp,
                               DecoderClock clock = {});

// One spectrum frame (the first N/2 dB bins of an N-point FFT of the raw audio); may emit
// "multi:slots".
void multi_decoder_update_slots(MultiDecoder& d, std::span<const float> mags_db, uint64_t fft_size);

// One block of processed receive audio for every slot; may emit "signal:spot" and "signal:retract".
void multi_decoder_process_audio(MultiDecoder& d, std::span<const float> block);

// The STANDARD decoder's text of the same block (possibly empty) with the RX tones it used.
void multi_decoder_main_text(MultiDecoder& d, std::string_view text, float mark_hz, float space_hz);

}  // namespace zuv
