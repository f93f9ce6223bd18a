/*
 * Turns audio samples into teleprinter text, one tone pair per DxFilterDemod. Samples are mixed to
 * the centre of the two tones, low-passed, mixed again to each tone and summed over steps of an
 * eighth of a bit. Each finished step yields one soft value, positive for mark and negative for
 * space, covering a whole bit; values go into a ring addressed by step number. character_step then
 * looks for start bits in that ring, follows them from character to character and adds decoded
 * text to block_text. All state lives in the struct, so blocks of any length continue where the
 * last one ended.
 */
#include "dsp/dx/dx_demod.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/rtty/baudot.h"
#include "dsp/rtty/finite_block.h"

namespace zuv {
namespace {

// One weight per step of the one-bit window. The lower ends reduce what leaks in from the
// neighbouring bits when the timing is slightly off.
constexpr float kWeights[8] = {0.55f, 0.85f, 1.0f, 1.0f, 1.0f, 1.0f, 0.85f, 0.55f};
constexpr float kMissing = std::numeric_limits<float>::quiet_NaN();

void set_tones(DxFilterDemod& d, float mark_hz, float space_hz) {
  const double fs = static_cast<double>(d.sample_rate);
  const float centre = (mark_hz + space_hz) / 2.0f;
  d.mark_hz = mark_hz;
  d.space_hz = space_hz;
  // The tone oscillators run at offsets from the centre, since the signal has already been shifted
  // there: 2125 and 2295 Hz give a centre of 2210 and offsets of -85 and +85.
  d.centre_osc = ComplexOsc::at(centre, fs);
  d.mark_osc = ComplexOsc::at(mark_hz - centre, fs);
  d.space_osc = ComplexOsc::at(space_hz - centre, fs);
}

int64_t newest_soft(const DxFilterDemod& d) { return d.soft_base + static_cast<int64_t>(d.soft_len) - 1; }

// Soft value at a step number, NaN when it is not (or no longer) queued.
float v_at(const DxFilterDemod& d, int64_t a) {
  // NaN spreads through the sums of the scores, so a frame with even one value outside the ring is
  // rejected by comparison or isnan instead of being judged on stale data.
  if (d.soft_len == 0 || a < d.soft_base || a > newest_soft(d)) return kMissing;
  return d.soft[static_cast<uint64_t>(a) % DxFilterDemod::kSoft];
}

// Frame score: mark before, space start bit, mark stop bit. NaN when unavailable.
float frame_score(const DxFilterDemod& d, int64_t a) {
  // A bit is 8 steps, so with the start bit at a, the data bits lie at a + 8 to a + 40 and the
  // stop bit at a + 48. Ideal values of +1, -1 and +1 score 0.5 + 1 + 1 = 2.5.
  return 0.5f * v_at(d, a - 8) - v_at(d, a) + v_at(d, a + 48);
}

float align_score(const DxFilterDemod& d, int64_t a) {
  float t = frame_score(d, a);
  float sum = 0;
  // Data bits may be mark or space, so only their strength counts: it is greatest when the
  // sampling points sit squarely on the bits, which sharpens the alignment.
  for (int i = 1; i <= 5; ++i) sum += std::fabs(v_at(d, a + 8 * i));
  return t + d.params.data_weight * sum;
}

uint8_t code_at(const DxFilterDemod& d, int64_t a) {
  uint8_t code = 0;
  for (int i = 0; i < 5; ++i) {
    const float v = v_at(d, a + 8 * (i + 1));
    // The first bit sent is the lowest: marks in the first and third data bits give 1 + 4 = 5.
    if (v > 0.0f) code |= static_cast<uint8_t>(1u << i);  // NaN compares false: counts 0
  }
  return code;
}

// Highest alignment score in [lo, hi] among positions whose frame score reaches min_score
// (earliest on ties); `fallback` when none qualifies.
int64_t best_aligned(const DxFilterDemod& d, int64_t lo, int64_t hi, float min_score, int64_t fallback) {
  std::optional<int64_t> best;
  float best_t = 0;
  for (int64_t a = lo; a <= hi; ++a) {
    const float s = frame_score(d, a);
    const float t = align_score(d, a);
    // Written as a negated >= so that a NaN frame score is skipped too.
    if (!(s >= min_score) || std::isnan(t)) continue;
    if (!best || t > best_t) {
      best = a;
      best_t = t;
    }
  }
  return best.value_or(fallback);
}

bool is_white(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void emit_code(DxFilterDemod& d, uint8_t code, bool& appended) {
  auto c = baudot_decode(code, d.figs);
  if (!c) return;
  if (!dx_squelch_open(d)) return;
  d.block_text += *c;
  appended = true;
}

}  // namespace

bool dx_squelch_open(const DxFilterDemod& d) {
  const float sq = d.params.squelch;
  if (sq <= 0.0f) return true;
  // The trackers need time to settle: nothing passes a set squelch until 720 windows, 90 bit
  // lengths, have been measured.
  if (d.warmup < 720) return false;
  const float level = std::max(d.level_full[0], d.level_full[1]);
  const float snr = level / std::max(d.noise_full, 1e-12f);
  // The setting moves the threshold from 3.3 to 5.8 in energy ratio: 40 gives 3.3 + 1.0 = 4.3, and
  // settings above 100 act as 100.
  return snr >= 3.3f + 2.5f * std::min(sq, 100.0f) / 100.0f;
}

namespace {

void output_char(DxFilterDemod& d, int64_t a) {
  // Characters normally follow about 60 steps apart (7.5 bits), so a gap of 121 or more means a
  // pause of over two characters and becomes one space. last_char_at survives a loss of sync, so
  // the gap is measured across it.
  if (d.last_char_at && a - *d.last_char_at >= 121 && !d.last_was_space) {
    d.block_text += ' ';
    d.last_was_space = true;
  }
  d.last_char_at = a;
  bool appended = false;
  // The first character after acquisition is held back until a second one confirms the timing;
  // lose_sync discards it, so a lone false start prints nothing.
  if (d.pending) {
    const uint8_t p = *d.pending;
    d.pending.reset();
    emit_code(d, p, appended);
  }
  emit_code(d, code_at(d, a), appended);
  if (appended) d.last_was_space = is_white(d.block_text.back());
}

void lose_sync(DxFilterDemod& d, int64_t search_from) {
  d.sync.reset();
  d.pending.reset();
  d.search_from = search_from;
}

// One move of the character logic; false when it must wait for more soft values.
bool character_step(DxFilterDemod& d) {
  const int64_t n = newest_soft(d);
  const DxParams& P = d.params;

  if (!d.sync) {
    // The idle test below looks back 16 steps, so the search never starts nearer than that to the
    // oldest queued value. Looking ahead, the last candidate p + 4 needs its stop bit at p + 52.
    const int64_t p = std::max(d.search_from, d.soft_base + 16);
    if (p + 52 > n) return false;
    d.search_from = p + 1;
    if (!(frame_score(d, p) >= P.acquire_score)) return true;
    // Two bit lengths of mark before the start mean the line was idle, so the edge is trusted to
    // within 4 steps. In running text any space bit can pass for a start, so the best fit over 64
    // steps, a little more than one character, is taken instead.
    const bool clean_idle = v_at(d, p - 8) > 0.3f && v_at(d, p - 16) > 0.3f;
    int64_t lo = p - 4, hi = p + 4;
    if (!clean_idle) {
      if (p + 112 > n) {
        // Undoes the advance above, so that the same position is tried again once enough values
        // have arrived.
        d.search_from = p;
        return false;
      }
      lo = p;
      hi = p + 64;
    }
    const int64_t at = best_aligned(d, lo, hi, P.acquire_score, p);
    d.sync = at;
    d.score_avg = frame_score(d, at);
    d.pending = code_at(d, at);
    return true;
  }

  const int64_t s = *d.sync;
  // The latest candidate, s + 66, needs its stop bit 48 steps on: 114 in all.
  if (n < s + 114) return false;
  std::optional<int64_t> b;
  float best = 0;
  for (int64_t off = 54; off <= 66; ++off) {
    const float t = align_score(d, s + off);
    if (std::isnan(t)) continue;
    // Candidates away from the tracked period pay for it: with a period of 60, an offset of 57
    // loses three times spacing_penalty.
    const float score = t - P.spacing_penalty * std::fabs(static_cast<float>(off) - d.period);
    if (!b || score > best) {
      b = s + off;
      best = score;
    }
  }
  if (!b) {
    lose_sync(d, s + 54);
    return true;
  }

  if (v_at(d, *b) > P.start_limit) {
    // The chosen start bit reads as mark: look for a missed start further on.
    if (n < *b + 132) return false;
    const float need = 0.8f * P.acquire_score;
    for (int64_t q = *b; q <= *b + 80; ++q) {
      if (v_at(d, q - 8) > 0.2f && v_at(d, q) < -0.2f && frame_score(d, q) >= need) {
        // The minus infinity lifts the minimum score: q has already qualified, so its neighbours
        // compete on alignment alone.
        const int64_t at = best_aligned(d, q - 4, q + 4, -std::numeric_limits<float>::infinity(), q);
        d.sync = at;
        output_char(d, at);
        return true;
      }
    }
    lose_sync(d, *b + 80);
    return true;
  }

  const float sb = frame_score(d, *b);
  d.score_avg += (sb - d.score_avg) * 0.35f;
  // A weak frame is kept while the recent average is good, which carries the text over a short
  // fade. If 0 is below keep_score, an average of 1.6 followed by scores of 0 goes to 1.04 (kept),
  // then to 0.68 (sync lost).
  if (sb >= P.keep_score || (sb > -0.5f && d.score_avg >= 0.8f)) {
    // The period follows the sender slowly: 60 with a measured gap of 62 becomes 60.2.
    d.period += (static_cast<float>(*b - s) - d.period) * 0.1f;
    d.sync = *b;
    output_char(d, *b);
  } else {
    // The search resumes at the earliest place where the next start could have been, so characters
    // already passed are not read again.
    lose_sync(d, s + 54);
  }
  return true;
}

// Numbers must arrive consecutively: the slot comes from the number itself, and in a full ring the
// new value overwrites the oldest while soft_base moves up by one.
void push_soft(DxFilterDemod& d, int64_t number, float v) {
  if (d.soft_len == 0) d.soft_base = number;
  d.soft[static_cast<uint64_t>(number) % DxFilterDemod::kSoft] = v;
  if (d.soft_len < DxFilterDemod::kSoft)
    d.soft_len += 1;
  else
    d.soft_base += 1;
}

// Detector of one pair of energies: level-normalised difference mixed with the power ratio.
float detector(const DxParams& P, float em, float es, float noise, const std::array<float, 2>& level) {
  const float n = std::max(noise, 1e-12f);
  // Each tone is measured against its own level, so a tone that arrives weaker still counts fully.
  // With noise 1, levels 9 and energies 9 and 1, this gives 8/8 - 0 = 1. The max() keeps the
  // divisors above zero.
  const float c = std::clamp((em - n) / std::max(level[0] - n, n) - (es - n) / std::max(level[1] - n, n),
                             -1.5f, 1.5f);
  const float r = (em - es) / (em + es + P.noise_weight * n);
  return P.ratio_weight * r + (1.0f - P.ratio_weight) * c;
}

void process_step(DxFilterDemod& d) {
  const uint64_t k = d.step_count++;
  const size_t slot = k % DxFilterDemod::kSteps;
  d.mark_steps[slot] = {d.acc[0], d.acc[1]};
  d.space_steps[slot] = {d.acc[2], d.acc[3]};
  d.acc = {0, 0, 0, 0};
  if (d.steps_len < DxFilterDemod::kSteps) d.steps_len += 1;
  d.steps_base = k + 1 - d.steps_len;
  if (d.steps_len < 8) return;

  // Weighted window sums over the last eight step sums, oldest first.
  float fr[2] = {0, 0}, fi[2] = {0, 0}, h1r[2] = {0, 0}, h1i[2] = {0, 0}, h2r[2] = {0, 0}, h2i[2] = {0, 0};
  for (int j = 0; j < 8; ++j) {
    const size_t at = (k - 7 + static_cast<uint64_t>(j)) % DxFilterDemod::kSteps;
    const DxStepSum* tone[2] = {&d.mark_steps[at], &d.space_steps[at]};
    for (int t = 0; t < 2; ++t) {
      const float wr = kWeights[j] * tone[t]->re, wi = kWeights[j] * tone[t]->im;
      fr[t] += wr;
      fi[t] += wi;
      if (j < 4) {
        h1r[t] += wr;
        h1i[t] += wi;
      } else {
        h2r[t] += wr;
        h2i[t] += wi;
      }
    }
  }
  float F[2], H[2];
  for (int t = 0; t < 2; ++t) {
    F[t] = fr[t] * fr[t] + fi[t] * fi[t];
    // Each half bit is summed on its own and only the energies are added, so a mistuned tone whose
    // phase turns during the bit loses less than in F. The factor 2 puts both on one scale: halves
    // of A/2 give 2 × (A²/4 + A²/4) = A².
    H[t] = 2.0f * (h1r[t] * h1r[t] + h1i[t] * h1i[t] + h2r[t] * h2r[t] + h2i[t] * h2i[t]);
  }

  // Trackers.
  const DxParams& P = d.params;
  // The first full window seeds the trackers, so they need not climb from zero.
  if (d.warmup == 0) {
    d.level_full = {std::max(F[0], F[1]), std::max(F[0], F[1])};
    d.level_split = {std::max(H[0], H[1]), std::max(H[0], H[1])};
    d.noise_full = std::min(F[0], F[1]);
    d.noise_split = std::min(H[0], H[1]);
  }
  // The counter stops at its maximum: wrapping to 0 would seed the trackers afresh in the middle
  // of reception.
  if (d.warmup < std::numeric_limits<uint32_t>::max()) d.warmup += 1;
  const float rate = d.warmup < 200 ? 0.05f : P.noise_rate;
  // Only one tone is sent at a time, so the weaker energy serves as the noise estimate and only
  // the stronger tone's level is updated; the other level holds while its tone is silent.
  d.noise_full += (std::min(F[0], F[1]) - d.noise_full) * rate;
  d.noise_split += (std::min(H[0], H[1]) - d.noise_split) * rate;
  if (F[0] > F[1])
    d.level_full[0] += (F[0] - d.level_full[0]) * P.level_rate;
  else
    d.level_full[1] += (F[1] - d.level_full[1]) * P.level_rate;
  if (H[0] > H[1])
    d.level_split[0] += (H[0] - d.level_split[0]) * P.level_rate;
  else
    d.level_split[1] += (H[1] - d.level_split[1]) * P.level_rate;

  const float full = detector(P, F[0], F[1], d.noise_full, d.level_full);
  const float split = detector(P, H[0], H[1], d.noise_split, d.level_split);
  // The value is numbered by the first step of its window, so number a describes the bit that
  // begins at step a.
  push_soft(d, static_cast<int64_t>(k) - 7, P.full_weight * full + (1.0f - P.full_weight) * split);

  while (character_step(d)) {
  }
}

}  // namespace

DxFilterDemod dx_demod_new(uint32_t sample_rate, float mark_hz, float space_hz, float baud,
                           const DxParams& params) {
  DxFilterDemod d;
  d.sample_rate = sample_rate;
  d.params = params;
  d.spb = static_cast<double>(sample_rate) / std::max(static_cast<double>(baud), 1.0);
  d.next_step = d.spb / 8.0;
  set_tones(d, mark_hz, space_hz);
  // The filter must pass both offsets from the centre plus the keying around them: 45 baud and a
  // 170 Hz shift give 45 + 85 = 130 Hz.
  const float cutoff = std::max(baud, 30.0f) + std::fabs(space_hz - mark_hz) / 2.0f;
  d.lp_i = LowpassChain::order8(static_cast<double>(sample_rate), cutoff);
  d.lp_q = d.lp_i;
  d.block_text.reserve(64);
  return d;
}

// Replaces only the oscillators and the squelch; filters, trackers, queued values and sync carry
// on.
void dx_demod_retune(DxFilterDemod& d, float mark_hz, float space_hz, float squelch) {
  set_tones(d, mark_hz, space_hz);
  d.params.squelch = squelch;
}

void dx_demod_resync(DxFilterDemod& d) {
  d.sync.reset();
  d.pending.reset();
  // The newest queued value lies 8 steps behind step_count, so candidate start bits lie beyond
  // everything already queued, though the score still looks back at older values.
  d.search_from = static_cast<int64_t>(d.step_count);
}

std::string dx_demod_process(DxFilterDemod& d, std::span<const float> input) {
  const std::span<const float> block = finite_block(input, d.scratch);
  d.block_text.clear();
  const double step_len = d.spb / 8.0;
  for (const float x : block) {
    float i_s = x * d.centre_osc.re;
    float q_s = x * d.centre_osc.im;
    d.centre_osc.advance();
    i_s = d.lp_i.run(i_s);
    q_s = d.lp_q.run(q_s);

    const ComplexOsc& pm = d.mark_osc;
    const ComplexOsc& ps = d.space_osc;
    d.acc[0] += i_s * pm.re - q_s * pm.im;
    d.acc[1] += i_s * pm.im + q_s * pm.re;
    d.acc[2] += i_s * ps.re - q_s * ps.im;
    d.acc[3] += i_s * ps.im + q_s * ps.re;
    d.mark_osc.advance();
    d.space_osc.advance();

    d.sample_count += 1;
    // The boundary is kept as a fraction, so rounding does not add up: at 11025 Hz and 45.45 baud
    // a step is about 30.32 samples, and the first steps end at samples 31, 61 and 91.
    if (static_cast<double>(d.sample_count) >= d.next_step) {
      d.next_step += step_len;
      process_step(d);
    }
  }
  return rtty_text_step(d.text, d.block_text, block.size(), d.sample_rate);
}

}  // namespace zuv
