// The transmit modulator: text becomes Baudot characters (start bit, five code bits, two stop
// bits), and audio is produced on request at 48000 Hz: silence, a steady mark preamble, the bits
// (idle LTRS characters while no text waits), a mark tail, then silence for ever. It remembers
// where each text character starts so the characters can be reported as they go on the air.
// It has no lock: its owner serialises every call.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zuv {

inline constexpr float kTxSampleRate = 48000.0f;
inline constexpr uint64_t kTxTailSamples = 9600;

struct TxModulator {
  std::deque<uint8_t> bits;  // 1 = mark, 0 = space, oldest first
  uint64_t bits_queued = 0;
  uint64_t bits_sent = 0;
  float sample_rate = kTxSampleRate;
  float samples_per_bit = 0;
  float tones[2] = {0, 0};  // mark, space
  float phase = 0;
  float bit_phase = 0;
  uint8_t bit = 1;
  bool figs = false;
  std::deque<std::pair<uint64_t, char32_t>> echo;
  std::chrono::steady_clock::time_point last_append;
  uint64_t lead_in = 0;
  uint64_t preamble = 0;
  uint64_t tail = kTxTailSamples;
  bool finishing = false;
  bool tail_started = false;
  bool done = false;
};

TxModulator tx_mod_new(float baud, float mark_hz, float space_hz, uint64_t lead_in_samples,
                       uint64_t preamble_samples);

// Silent lead-in for a transmit delay: at most 200 ms, 48 samples per millisecond.
inline uint64_t tx_lead_in_samples(uint32_t tx_delay_ms) {
  return static_cast<uint64_t>(tx_delay_ms < 200 ? tx_delay_ms : 200) * 48;
}

// Appends UTF-8 text unless the tail has started; empty text changes nothing.
void tx_mod_append_text(TxModulator& m, std::string_view text);

// Queues the bits of the text; returns its echo entries (position of the start bit, character).
std::vector<std::pair<uint64_t, char32_t>> baudot_encode_text(TxModulator& m, std::string_view text);

void tx_mod_queue_idle(TxModulator& m);

// Appends n AFSK samples, advancing through the bits.
void tx_mod_tone_samples(TxModulator& m, uint64_t n, std::vector<float>& out);

// Appends exactly `count` samples.
void tx_mod_fill(TxModulator& m, uint64_t count, std::vector<float>& out);

// The characters whose start bit has begun, each once, in sending order.
std::u32string tx_mod_take_sent(TxModulator& m);

}  // namespace zuv
