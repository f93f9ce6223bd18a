// The band skimmer's decoding engine: one per segment and I/Q stream (rate and centre), driven by
// the skimmer thread one I/Q block at a time. It averages a power spectrum of the visible part of
// the I/Q band in 11.71875 Hz bins, searches it for RTTY tone pairs every 140 frames and keeps one
// channel per signal (at most 160); an overlap-save FFT filter bank on a 23.4375 Hz grid cuts each
// channel out as real audio at 6000 samples per second with the signal near 1500 Hz, a DX NOISE
// FILTER demodulator decodes it, and the call tracks and the call extraction turn the text into
// spots of stations calling CQ. Timing and resolution are the same at every supported rate:
//
//   rate     N      bin        block N/2  grid        visible band
//   48000    4096   11.71875   2048       23.4375 Hz  centre ± 20160 Hz
//   96000    8192   11.71875   4096       23.4375 Hz  centre ± 40320 Hz
//   192000   16384  11.71875   8192       23.4375 Hz  centre ± 80640 Hz
//
// Single-threaded: only the skimmer thread touches it.
#pragma once

#include <complex>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "callfix/callfix.h"
#include "common/result.h"
#include "dsp/dx/dx_demod.h"
#include "dsp/spectrum/fft.h"
#include "scp/scp_store.h"
#include "skim/call_track.h"

namespace zuv {

struct SkimmerChannel {
  DxFilterDemod demod;  // at 6000 Hz, built once, never retuned
  double mark_rf_hz = 0.0;
  int64_t grid_index = 0;  // grid points from the centre, negative below it
  double phase = 0.0;      // of the 1500 Hz shift, in [0, 1)
  std::optional<std::string> last_call;
  bool last_sure = false;
  Instant last_spot{};
  Instant last_text{};
  bool finalised = true;
  CallfixCache callfix_cache;
};

struct SkimmerEvent {
  enum class Kind { Retract, Slots, Spot };
  Kind kind = Kind::Slots;
  double rf_hz = 0.0;        // Retract, Spot: RF of the mark tone
  std::string call;          // Retract, Spot
  std::string heard_as;      // Spot
  bool sure = false;         // Spot
  std::size_t slots = 0;     // Slots: the number of channels
};

using SkimmerSink = std::function<void(const SkimmerEvent&)>;

struct Skimmer {
  uint32_t rate = 0;
  uint64_t centre_hz = 0;
  uint64_t seg_lo_hz = 0, seg_hi_hz = 0;
  std::shared_ptr<ScpStore> scp;

  std::size_t fft_size = 0;    // N
  std::size_t frame_hop = 0;   // N/4
  std::size_t block_size = 0;  // N/2
  double bin_hz = 0.0;         // rate / N
  double grid_hz = 0.0;        // rate / (N/2)
  std::vector<float> window;   // N values of a symmetric Hann window
  std::vector<std::size_t> view_bins;  // FFT bins of the visible band, lowest frequency first
  uint64_t view_lo_hz = 0, view_hi_hz = 0;
  int64_t taper_half = 0;      // K
  std::vector<float> taper;    // 2K + 1 values: flat to ±350 Hz, zero from ±750 Hz

  // Complex samples (re = I, im = Q) with absolute indices queue_start ...; the live part starts
  // at queue_head, so trimming never moves memory and appending reuses the room.
  std::vector<std::complex<float>> sample_queue;
  std::size_t queue_head = 0;
  uint64_t queue_start = 0;
  uint64_t total = 0;
  uint64_t next_frame_end = 0, next_block_end = 0, block_counter = 0;
  uint32_t frame_counter = 80;
  std::optional<std::vector<float>> spectrum_avg;
  std::vector<SkimmerChannel> channels;  // at most 160, in creation order
  std::vector<CallTrack> tracks;
  Instant now{};

  ComplexFft frame_fft{1, ComplexFft::forward};    // N
  ComplexFft block_fft{1, ComplexFft::forward};    // N/2
  ComplexFft channel_fft{1, ComplexFft::inverse};  // 256
  std::vector<float> frame_db;        // one frame's dB values, reused
  std::vector<float> channel_audio;   // 128 samples of one channel, reused
  std::vector<SkimmerEvent> pending;  // events of one channel block, reused
};

inline constexpr std::size_t kSkimmerMaxChannels = 160;
inline constexpr uint32_t kSkimmerAudioRate = 6000;
inline constexpr uint32_t kSkimmerPassFrames = 140;

// The I/Q rates the engine decodes: those the segment commands ask of the radio. At any other rate
// the channel audio would not run at the 6000 Hz its demodulators are built for.
bool skimmer_rate_supported(uint32_t rate);

// Fails with "skimmer: I/Q rate {} Hz not supported (48000, 96000 or 192000)" for other rates.
Result<Skimmer> skimmer_new(uint32_t rate, uint64_t centre_hz, uint64_t seg_lo_hz, uint64_t seg_hi_hz,
                            std::shared_ptr<ScpStore> scp);

// True when the visible band leaves part of the segment out (wider than the stream can show, or
// off the radio's centre).
bool skimmer_segment_clipped(const Skimmer& s);

// Interleaved (I, Q) pairs; events go to the sink as they are produced. Never fails.
void skimmer_process(Skimmer& s, std::span<const float> samples, Instant now, const SkimmerSink& sink);

}  // namespace zuv
