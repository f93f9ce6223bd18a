/*
 * Turns audio into text one sample at a time. Level control, mixing to the centre between the
 * tones, low-pass, limiter and a matched filter per tone give two energies; these become a mark or
 * space decision, which drives the framing state machine and baudot_decode. All state lives in
 * RttyDemod and carries across calls, so a character may span two blocks. rtty_demod_new must come
 * first, as it sets the rates and buffer lengths; rtty_demod_retune then changes tones and squelch
 * in place.
 */
#include "dsp/rtty/rtty_demod.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/rtty/baudot.h"
#include "dsp/rtty/finite_block.h"

namespace zuv {
namespace {

// Maps 0 to 100 onto a limit for the mean of |q|: 0 means always open, 65 gives 0.725, 100 gives
// 0.83.
float squelch_threshold(float squelch) {
  if (squelch <= 0.0f) return 0.0f;
  return 0.53f + 0.3f * std::min(squelch, 100.0f) / 100.0f;
}

bool is_white(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

RttyDemod rtty_demod_new(uint32_t sample_rate, const RttyParams& p) {
  RttyDemod d;
  const float fs = static_cast<float>(sample_rate);
  d.mark_hz = p.mark_hz;
  d.space_hz = p.space_hz;
  d.baud = p.baud;
  d.sample_rate = sample_rate;
  d.sample_rate64 = sample_rate;
  // Brings the matched filter to about 3000 runs a second: 48000 Hz gives decim 16 and, at 45.45
  // baud, 79 history entries for 1.2 bits.
  d.decim = static_cast<uint64_t>(std::max(1.0f, std::round(fs / 3000.0f)));
  d.spb = fs / p.baud;
  // A baud rate of 0 or below would make the history length infinite or NaN, which no integer
  // holds; such a rate keeps the shortest history.
  const float history = std::round(1.2f * d.spb / static_cast<float>(d.decim));
  d.history_len = std::isfinite(history) && history > 2.0f ? static_cast<uint64_t>(history) : 2;

  // After mixing, the tones lie half the shift either side of 0, so the cutoff is that plus room
  // for the keying: 85 + 36.36 = 121.36 Hz for a 170 Hz shift at 45.45 baud.
  const float cutoff = std::max(0.8f * p.baud, 30.0f) + std::fabs(p.space_hz - p.mark_hz) / 2.0f;
  d.lp_i = LowpassChain::order8(fs, cutoff);
  d.lp_q = d.lp_i;

  d.history.assign(d.history_len, {0, 0, 0, 0});
  d.taper.resize(d.history_len);
  for (uint64_t i = 0; i < d.history_len; ++i) {
    const float t = (static_cast<float>(i) + 0.5f) / static_cast<float>(d.history_len);
    const float pi = std::numbers::pi_v<float>;
    float w = 1.0f;
    if (t < 0.3f)
      w = 0.5f - 0.5f * std::cos(pi * t / 0.3f);
    else if (t > 0.7f)
      w = 0.5f - 0.5f * std::cos(pi * (1.0f - t) / 0.3f);
    d.taper[i] = w;
  }

  d.sq_threshold = squelch_threshold(p.squelch);
  d.power_alpha = 1.0f - std::exp(-1.0f / fs);

  const float centre = (p.mark_hz + p.space_hz) / 2.0f;
  d.centre_osc = ComplexOsc::at(centre, fs);
  d.mark_osc = ComplexOsc::at(p.mark_hz - centre, fs);
  d.space_osc = ComplexOsc::at(p.space_hz - centre, fs);

  d.attack = 1.0f / (0.25f * d.spb);
  d.peak_decay = 1.0f / (3.0f * d.spb);
  d.floor_rise = 1.0f / (48.0f * d.spb);
  d.sq_rate = 1.0f / (3.0f * d.spb);
  d.block_text.reserve(64);
  return d;
}

void rtty_demod_retune(RttyDemod& d, const RttyParams& p) {
  d.mark_hz = p.mark_hz;
  d.space_hz = p.space_hz;
  // The mark and space oscillators depend on the shift alone and are left as they are, and so are
  // the rates taken from the baud; a new shift or baud needs rtty_demod_new.
  d.centre_osc = ComplexOsc::at((p.mark_hz + p.space_hz) / 2.0f, static_cast<float>(d.sample_rate));
  d.sq_threshold = squelch_threshold(p.squelch);
}

std::string rtty_demod_process(RttyDemod& d, std::span<const float> input) {
  const std::span<const float> block = finite_block(input, d.scratch);
  d.block_text.clear();
  const float spb = d.spb;
  // Closing limit, 70 percent of the way from 0.5 to the opening one: 0.725 gives 0.6575.
  const float sq_lower = 0.5f + 0.7f * (d.sq_threshold - 0.5f);
  const float gap = 15.0f * spb;

  // Values that change only when the matched filter runs.
  float em = d.energy[0], es = d.energy[1];
  float q = (em - es) / (em + es + 1e-12f);
  float amp[2] = {std::sqrt(em), std::sqrt(es)};

  for (float x : block) {
    d.sample_count += 1;

    // Level control.
    d.power = x * x * d.power_alpha + (1.0f - d.power_alpha) * d.power;
    const float gain = std::min(d.agc_target / (std::sqrt(d.power) + 1e-9f), d.max_gain);
    x *= gain;

    // Mix to baseband around the centre and low-pass.
    float i_s = x * d.centre_osc.re;
    float q_s = x * d.centre_osc.im;
    d.centre_osc.advance();
    i_s = d.lp_i.run(i_s);
    q_s = d.lp_q.run(q_s);

    d.mag_count += 1.0f;
    const float mag = std::sqrt(i_s * i_s + q_s * q_s);
    // Plain mean for the first 50000 samples, then an exponential one with rate 2e-5.
    d.mag_mean += (mag - d.mag_mean) * std::max(1.0f / d.mag_count, 2e-5f);

    // Soft limiter.
    const float norm =
        std::sqrt(0.1f * d.mag_mean * d.mag_mean + i_s * i_s + q_s * q_s + 1e-18f);
    // Near 1 in size for a strong signal; the share of the squared mean in norm keeps weak
    // stretches small instead of blowing them up to full size.
    const float zr = i_s / norm, zi = q_s / norm;

    // Split into the two tones.
    const ComplexOsc& pm = d.mark_osc;
    const ComplexOsc& ps = d.space_osc;
    d.acc[0] += zr * pm.re - zi * pm.im;
    d.acc[1] += zr * pm.im + zi * pm.re;
    d.acc[2] += zr * ps.re - zi * ps.im;
    d.acc[3] += zr * ps.im + zi * ps.re;
    d.mark_osc.advance();
    d.space_osc.advance();

    // Tapered matched filter, once per decimation period.
    if (++d.decim_count == d.decim) {
      d.decim_count = 0;
      d.history[d.write_index] = d.acc;
      d.acc = {0, 0, 0, 0};
      d.write_index = (d.write_index + 1) % d.history_len;
      float mr = 0, mi = 0, sr = 0, si = 0;
      // write_index now points at the oldest entry, so the taper runs from oldest to newest.
      uint64_t idx = d.write_index;
      for (uint64_t k = 0; k < d.history_len; ++k) {
        const auto& h = d.history[idx];
        const float w = d.taper[k];
        mr += w * h[0];
        mi += w * h[1];
        sr += w * h[2];
        si += w * h[3];
        if (++idx == d.history_len) idx = 0;
      }
      d.energy = {mr * mr + mi * mi, sr * sr + si * si};
      em = d.energy[0];
      es = d.energy[1];
      q = (em - es) / (em + es + 1e-12f);
      amp[0] = std::sqrt(em);
      amp[1] = std::sqrt(es);
    }

    // Envelopes.
    if (!d.env_started) {
      d.env_started = true;
      d.peak = {amp[0], amp[1]};
      d.floor = {0, 0};
    }
    float r[2], c[2];
    for (int t = 0; t < 2; ++t) {
      const float a = amp[t];
      d.peak[t] += (a - d.peak[t]) * (a > d.peak[t] ? d.attack : d.peak_decay);
      d.floor[t] += (a - d.floor[t]) * (a < d.floor[t] ? d.attack : d.floor_rise);
      r[t] = std::max(d.peak[t] - d.floor[t], 1e-9f);
      // The inner max keeps clamp's bounds in order, which it requires.
      c[t] = std::clamp(a, d.floor[t], std::max(d.peak[t], d.floor[t])) - d.floor[t];
    }
    // Each tone is compared with the middle of its own range and weighted by that range, so a
    // faded tone counts less: full mark gives 1 and full space -1, whatever the two strengths.
    const float atc = (c[0] * r[0] - c[1] * r[1] - 0.5f * (r[0] * r[0] - r[1] * r[1])) /
                      (0.5f * (r[0] * r[0] + r[1] * r[1]));
    const float dec = 0.5f * q + 0.5f * atc;
    if (d.bit && dec < -0.06f)
      d.bit = false;
    else if (!d.bit && dec > 0.06f)
      d.bit = true;

    // Squelch.
    if (em + es + 1e-12f > 1e-12f) d.sq_level += (std::fabs(q) - d.sq_level) * d.sq_rate;
    bool start_allowed;
    if (d.sq_threshold == 0.0f) {
      start_allowed = true;
    } else if (d.sq_level > d.sq_threshold) {
      d.sq_open = true;
      d.sq_low_count = 0;
      start_allowed = true;
    } else if (!d.sq_open) {
      start_allowed = false;
    } else {
      start_allowed = true;
      // Closes after more than 4 bit times below the lower limit; a sample at or above it restarts
      // the count. A character under way still finishes, as start_allowed is read in state 0
      // alone.
      if (d.sq_level < sq_lower) {
        d.sq_low_count += 1.0f;
        if (d.sq_low_count > 4.0f * spb) {
          d.sq_open = false;
          start_allowed = false;
        }
      } else {
        d.sq_low_count = 0;
      }
    }

    // Framing, sampled at the middle of every bit.
    std::optional<char> produced;
    switch (d.frame_state) {
      case 0:
        if (start_allowed && !d.bit) {
          d.frame_state = 1;
          d.bit_timer = 0.5f * spb;
        }
        break;
      case 1:
        d.bit_timer -= 1.0f;
        if (d.bit_timer <= 0.0f) {
          // Mark again after half a bit: a short disturbance, not a start bit.
          if (d.bit) {
            d.frame_state = 0;
          } else {
            d.frame_state = 2;
            d.bits = 0;
            d.bit_count = 0;
            d.bit_timer = spb;
          }
        }
        break;
      case 2:
        d.bit_timer -= 1.0f;
        if (d.bit_timer <= 0.0f) {
          if (d.bit) d.bits |= static_cast<uint8_t>(1u << d.bit_count);
          d.bit_count += 1;
          d.bit_timer = spb;
          if (d.bit_count == 5) d.frame_state = 3;
        }
        break;
      default:
        d.bit_timer -= 1.0f;
        if (d.bit_timer <= 0.0f) {
          // Idle from the middle of the stop bit, so a start bit that comes a little early is
          // still caught. A space here drops the character.
          d.frame_state = 0;
          if (d.bit) {
            d.frame_done = true;
            produced = baudot_decode(d.bits, d.figs);
          }
        }
        break;
    }

    if (d.frame_done) {
      // Shift frames count too, so FIGS or LTRS also restarts the gap clock; more than 15 bit
      // times between frames becomes one space.
      if (d.last_frame_at &&
          static_cast<float>(d.sample_count - *d.last_frame_at) > gap && !d.last_was_space) {
        d.block_text += ' ';
        d.last_was_space = true;
      }
      d.last_frame_at = d.sample_count;
      d.frame_done = false;
    }
    if (produced) {
      d.block_text += *produced;
      d.last_was_space = is_white(*produced);
    }
  }
  return rtty_text_step(d.text, d.block_text, block.size(), d.sample_rate64);
}

}  // namespace zuv
