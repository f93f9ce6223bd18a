/*
 * Turns text into a queue of Baudot bits and plays that queue as phase-continuous two-tone audio.
 * baudot_encode_text adds the bits and notes where characters start; tx_mod_fill steps through
 * lead-in, preamble, bits, tail and silence one sample at a time, taking bits through tone_sample.
 * bits_queued and bits_sent count from the same origin, which lets tx_mod_take_sent tell which
 * characters have begun.
 */
#include "dsp/tx/tx_modulator.h"

#include <cmath>

#include "dsp/rtty/baudot.h"

namespace zuv {
namespace {

constexpr float kTwoPi = 6.2831855f;

// The code goes out lowest bit first: code 8 becomes 0, then 0 0 0 1 0, then 1 1. Ending on mark
// matters to tx_mod_fill, which starts the mark tail while the last stop bit is still the current
// bit.
void queue_code(TxModulator& m, uint8_t code) {
  m.bits.push_back(0);
  for (int i = 0; i < 5; ++i) m.bits.push_back(static_cast<uint8_t>((code >> i) & 1));
  m.bits.push_back(1);
  m.bits.push_back(1);
  m.bits_queued += 8;
}

// Next Unicode scalar of UTF-8 text; malformed bytes read as U+FFFD (which no table holds).
char32_t next_scalar(std::string_view s, size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i++]);
  if (b0 < 0x80) return b0;
  int extra;
  char32_t c;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1;
    c = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2;
    c = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3;
    c = b0 & 0x07;
  } else {
    return 0xFFFD;
  }
  for (int k = 0; k < extra; ++k) {
    // The byte that breaks a sequence is not consumed, so it is read next as a character of its
    // own: E2 followed by "A" gives U+FFFD, then "A".
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
    c = (c << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  return c;
}

void advance_phase(TxModulator& m, float f) {
  // The phase carries over when the tone changes, so the waveform has no jump between bits. One
  // subtraction is enough as long as the tone is below the sample rate.
  m.phase = (f * kTwoPi) / m.sample_rate + m.phase;
  if (m.phase >= kTwoPi) m.phase -= kTwoPi;
}

}  // namespace

TxModulator tx_mod_new(float baud, float mark_hz, float space_hz, uint64_t lead_in_samples,
                       uint64_t preamble_samples) {
  TxModulator m;
  m.samples_per_bit = m.sample_rate / baud;
  m.tones[0] = mark_hz;
  m.tones[1] = space_hz;
  m.last_append = std::chrono::steady_clock::now();
  m.lead_in = lead_in_samples;
  m.preamble = preamble_samples;
  return m;
}

std::vector<std::pair<uint64_t, char32_t>> baudot_encode_text(TxModulator& m, std::string_view text) {
  std::vector<std::pair<uint64_t, char32_t>> entries;
  size_t i = 0;
  while (i < text.size()) {
    char32_t c = next_scalar(text, i);
    if (c >= U'a' && c <= U'z') c = c - U'a' + U'A';
    if (c == U'\n') {
      // A line feed queues two codes but gets one echo entry, at the first of them.
      entries.emplace_back(m.bits_queued, c);
      queue_code(m, 8);
      queue_code(m, 2);
      continue;
    }
    if (auto code = baudot_ltrs_code(c)) {
      if (m.figs) {
        queue_code(m, kBaudotLtrs);
        m.figs = false;
      }
      // Recorded after a shift code, if one was needed, so the position is that of the character's
      // own start bit. A character in neither table queues nothing and is not echoed.
      entries.emplace_back(m.bits_queued, c);
      queue_code(m, *code);
    } else if (auto fcode = baudot_figs_code(c)) {
      if (!m.figs) {
        queue_code(m, kBaudotFigs);
        m.figs = true;
      }
      entries.emplace_back(m.bits_queued, c);
      queue_code(m, *fcode);
    }
  }
  return entries;
}

void tx_mod_append_text(TxModulator& m, std::string_view text) {
  if (m.tail_started || m.done || text.empty()) return;
  for (auto& e : baudot_encode_text(m, text)) m.echo.push_back(e);
  m.last_append = std::chrono::steady_clock::now();
}

void tx_mod_queue_idle(TxModulator& m) {
  queue_code(m, kBaudotLtrs);
  // The idle code is itself a shift to letters, so a figure sent after it must queue a new FIGS
  // code.
  m.figs = false;
}

namespace {

float tone_sample(TxModulator& m) {
  const float f = m.bit ? m.tones[0] : m.tones[1];
  const float y = std::sin(m.phase);
  advance_phase(m, f);
  m.bit_phase += 1.0f;
  if (m.bit_phase >= m.samples_per_bit) {
    // Subtracting keeps the fraction of a sample. At 45.45 baud a bit lasts about 1056.1 samples;
    // resetting to zero would stretch each bit to 1057.
    m.bit_phase -= m.samples_per_bit;
    if (!m.bits.empty()) {
      m.bit = m.bits.front();
      m.bits.pop_front();
      m.bits_sent += 1;
    } else {
      m.bit = 1;
    }
  }
  return y;
}

}  // namespace

void tx_mod_tone_samples(TxModulator& m, uint64_t n, std::vector<float>& out) {
  for (uint64_t k = 0; k < n; ++k) out.push_back(tone_sample(m));
}

void tx_mod_fill(TxModulator& m, uint64_t count, std::vector<float>& out) {
  out.reserve(out.size() + count);
  for (uint64_t k = 0; k < count; ++k) {
    if (m.lead_in > 0) {
      m.lead_in -= 1;
      out.push_back(0.0f);
      continue;
    }
    if (m.done) {
      out.push_back(0.0f);
      continue;
    }
    if (m.preamble > 0) {
      m.preamble -= 1;
      out.push_back(std::sin(m.phase));
      advance_phase(m, m.tones[0]);
      continue;
    }
    if (!m.finishing) {
      // Refilled while the last stop bit still sounds, so the next start bit is ready at the
      // boundary. Text added meanwhile waits behind this one idle character.
      if (m.bits.empty()) tx_mod_queue_idle(m);
      out.push_back(tone_sample(m));
      continue;
    }
    if (!m.tail_started) {
      // A bit phase below one sample means a bit has just begun, so the tail cannot cut a
      // character short.
      if (m.bits.empty() && m.bit_phase < 1.0f) {
        m.tail_started = true;
      } else {
        out.push_back(tone_sample(m));
        continue;
      }
    }
    if (m.tail > 0) {
      m.tail -= 1;
      out.push_back(tone_sample(m));
    } else {
      m.done = true;
      out.push_back(0.0f);
    }
  }
}

std::u32string tx_mod_take_sent(TxModulator& m) {
  std::u32string out;
  // bits_sent rises when a bit becomes current: the entry at position 0 is due once it reaches 1.
  while (!m.echo.empty() && m.echo.front().first < m.bits_sent) {
    out += m.echo.front().second;
    m.echo.pop_front();
  }
  return out;
}

}  // namespace zuv
