/*
 * Decodes RTTY signals from a stream of complex I/Q samples in two overlapping passes over one
 * sample queue. skimmer_process queues the samples, then runs a spectrum frame or a channel block
 * whenever enough have arrived, both stepping by N/4. Spectrum frames feed a running average, and
 * the tone pairs found in it decide which channels exist. Channel blocks cut each channel out of
 * one shared transform, demodulate it and turn its text into events through the call tracks. The
 * state lives in the Skimmer that skimmer_new sets up, and trimming must leave the samples either
 * pass still needs.
 */
#include "dsp/skimmer/skimmer.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include <fmt/format.h>

#include "common/saturate.h"
#include "dsp/multi_decoder/signal_memory.h"
#include "dsp/multi_decoder/signal_peaks.h"
#include "dsp/rtty/finite_block.h"
#include "skim/extract_calls.h"

namespace zuv {
namespace {

constexpr double kBinTarget = 11.71875;
constexpr double kVisibleFraction = 0.42;
constexpr std::size_t kChannelFft = 256;
constexpr std::size_t kChannelOut = 128;  // outputs 64 .. 191 of each inverse transform
constexpr float kChannelGain = 1000.0f;
constexpr double kChannelCentreHz = 1500.0;
constexpr double kChannelKeepHz = 25.0;
constexpr float kBaud = 45.45f;

// cos and sin of 2π·phase for the four phases of the quarter-cycle shift (angle in f64, values
// used in f32).
struct QuarterTurns {
  float cos[4], sin[4];
  QuarterTurns() {
    for (int i = 0; i < 4; ++i) {
      const double angle = 2.0 * M_PI * (0.25 * i);
      cos[i] = static_cast<float>(std::cos(angle));
      sin[i] = static_cast<float>(std::sin(angle));
    }
  }
};
const QuarterTurns kTurns;

// A remainder that is not negative for positive m, which maps bins below the centre to the upper
// half of a transform: floor_mod(-3, 2048) is 2045, where % alone gives -3.
int64_t floor_mod(int64_t a, int64_t m) {
  const int64_t r = a % m;
  return r < 0 ? r + m : r;
}

std::size_t fft_size_for(uint32_t rate) {
  const auto bins = saturating_cast<uint64_t>(std::round(static_cast<double>(rate) / kBinTarget));
  return std::bit_ceil(std::max<uint64_t>(bins, 1));
}

void visible_band(Skimmer& s) {
  const double centre = static_cast<double>(s.centre_hz);
  const double reach = kVisibleFraction * s.rate;
  const double lo = std::max(centre - reach, static_cast<double>(s.seg_lo_hz));
  // Raising hi to lo keeps the range from turning negative when the segment lies outside the
  // visible band; floor and ceil below then still give at least one bin.
  const double hi = std::max(std::min(centre + reach, static_cast<double>(s.seg_hi_hz)), lo);
  const int64_t k_lo = saturating_cast<int64_t>(std::floor((lo - centre) / s.bin_hz));
  const int64_t k_hi = saturating_cast<int64_t>(std::ceil((hi - centre) / s.bin_hz));
  const auto n = static_cast<int64_t>(s.fft_size);
  // Bins below the centre come from the upper half of the transform. The band never spans more
  // than the transform; the bound only guards against saturated ends.
  for (int64_t k = k_lo; k <= k_hi && s.view_bins.size() <= s.fft_size; ++k)
    s.view_bins.push_back(static_cast<std::size_t>(floor_mod(k, n)));
  // Taken from the first bin, not from the segment edge, because update_channels adds it to peak
  // frequencies counted from that bin. At 48000 Hz with the centre 10000 Hz above the lower edge,
  // k_lo is floor(-853.33) = -854, which is bin 3242 and lies 10007.8 Hz below the centre.
  s.view_lo_hz = saturating_cast<uint64_t>(std::max(static_cast<double>(k_lo) * s.bin_hz + centre, 0.0));
  s.view_hi_hz = saturating_cast<uint64_t>(hi);
}

void build_taper(Skimmer& s) {
  // At the 23.4375 Hz grid this is 750 / 23.4375 = 32, so the taper has 65 values. The raised
  // cosine passes 0.5 at 550 Hz and reaches zero at the outermost points.
  s.taper_half = saturating_cast<int64_t>(std::ceil(750.0 / s.grid_hz));
  const int64_t k_half = s.taper_half;
  for (int64_t k = -k_half; k <= k_half; ++k) {
    const double f = std::fabs(static_cast<double>(k) * s.grid_hz);
    double v = 0.0;
    if (f <= 350.0) v = 1.0;
    else if (f < 750.0) v = 0.5 + 0.5 * std::cos(M_PI * (f - 350.0) / 400.0);
    s.taper.push_back(static_cast<float>(v));
  }
}

// The absolute index must lie from queue_start up to, but not including, total; there is no bounds
// check.
std::complex<float> sample_at(const Skimmer& s, uint64_t absolute) {
  return s.sample_queue[s.queue_head + static_cast<std::size_t>(absolute - s.queue_start)];
}

void append_samples(Skimmer& s, std::span<const float> samples) {
  // The part that trim_queue gave up is erased here, once per call, and the vector keeps its
  // capacity. Afterwards queue_start plus the live length equals total again, the relation
  // sample_at depends on.
  if (s.queue_head > 0) {
    s.sample_queue.erase(s.sample_queue.begin(), s.sample_queue.begin() + static_cast<std::ptrdiff_t>(s.queue_head));
    s.queue_head = 0;
  }
  const std::size_t pairs = samples.size() / 2;
  for (std::size_t i = 0; i < pairs; ++i) {
    float re = samples[2 * i], im = samples[2 * i + 1];
    // A damaged value would stay in the average and in every channel's filters for good.
    if (!(std::fabs(re) <= kMaxAudioSample)) re = 0.0f;
    if (!(std::fabs(im) <= kMaxAudioSample)) im = 0.0f;
    s.sample_queue.emplace_back(re, im);
  }
  s.total += pairs;
}

SkimmerChannel new_channel(const Skimmer& s, double mark_rf, double space_rf) {
  const double c = (mark_rf + space_rf) / 2.0 - static_cast<double>(s.centre_hz);
  SkimmerChannel ch;
  // The filter bank can only centre a channel on a grid point, so the remainder goes into the
  // demodulator's tones. With c = 5000 Hz the index is round(213.33) = 213, or 4992.1875 Hz, and a
  // becomes 1507.8125 Hz. The sign of h keeps mark and space on their own sides.
  ch.grid_index = saturating_cast<int64_t>(std::round(c / s.grid_hz));
  const double a = c - static_cast<double>(ch.grid_index) * s.grid_hz + kChannelCentreHz;
  const double h = (mark_rf - space_rf) / 2.0;
  ch.demod = dx_demod_new(kSkimmerAudioRate, static_cast<float>(a + h), static_cast<float>(a - h), kBaud,
                          dx_params_with_squelch(0.0f));
  ch.mark_rf_hz = mark_rf;
  // Backdated by the repeat interval, so that interval already counts as over for a new channel.
  ch.last_spot = s.now - kSpotRepeat;
  ch.last_text = s.now;
  return ch;
}

void update_channels(Skimmer& s, const SkimmerSink& sink) {
  const std::vector<float>& avg = *s.spectrum_avg;
  const auto bin_hz = static_cast<float>(s.bin_hz);
  const std::vector<TonePairHz> pairs = find_signal_peaks(
      avg, bin_hz, true, 0.0f, static_cast<float>(avg.size()) * bin_hz, kSkimmerMaxChannels);
  const double view_lo = static_cast<double>(s.view_lo_hz);

  std::vector<bool> taken(pairs.size(), false);
  std::vector<SkimmerChannel> next;
  next.reserve(kSkimmerMaxChannels);
  // A channel survives only if an unclaimed pair has its mark less than 25 Hz away, and each pair
  // can continue just one channel. A survivor keeps its original mark frequency and demodulator
  // state, so its decoding runs on undisturbed. Channels without a pair are dropped, and leftover
  // pairs open new channels while there is room.
  for (SkimmerChannel& ch : s.channels) {
    for (std::size_t p = 0; p < pairs.size(); ++p) {
      if (taken[p] || !(std::fabs(static_cast<double>(pairs[p].first) + view_lo - ch.mark_rf_hz) < kChannelKeepHz))
        continue;
      taken[p] = true;
      next.push_back(std::move(ch));
      break;
    }
  }
  for (std::size_t p = 0; p < pairs.size() && next.size() < kSkimmerMaxChannels; ++p)
    if (!taken[p])
      next.push_back(new_channel(s, view_lo + static_cast<double>(pairs[p].first),
                                 view_lo + static_cast<double>(pairs[p].second)));
  s.channels = std::move(next);
  SkimmerEvent slots;
  slots.kind = SkimmerEvent::Kind::Slots;
  slots.slots = s.channels.size();
  if (sink) sink(slots);
}

void spectrum_frame(Skimmer& s, const SkimmerSink& sink) {
  const std::size_t n = s.fft_size;
  const uint64_t first = s.next_frame_end - n;
  auto in = s.frame_fft.input();
  for (std::size_t i = 0; i < n; ++i) in[i] = sample_at(s, first + i) * s.window[i];
  s.frame_fft.run();
  const auto out = s.frame_fft.output();
  // A Hann window halves a steady tone's amplitude, so dividing by N/2 puts a tone of amplitude 1
  // near 0 dB. The small constant below keeps the logarithm finite: an empty bin reads -240 dB.
  const float scale = static_cast<float>(n / 2);
  s.frame_db.resize(s.view_bins.size());
  for (std::size_t m = 0; m < s.view_bins.size(); ++m) {
    const std::complex<float> x = out[s.view_bins[m]];
    const float mag = std::sqrt(x.real() * x.real() + x.imag() * x.imag());
    s.frame_db[m] = 20.0f * std::log10(mag / scale + 1e-12f);
  }
  // The first frame seeds the average and is not counted, so the average need not climb from zero.
  if (!s.spectrum_avg || s.spectrum_avg->size() != s.frame_db.size()) {
    s.spectrum_avg = s.frame_db;
    return;
  }
  std::vector<float>& avg = *s.spectrum_avg;
  for (std::size_t m = 0; m < avg.size(); ++m) avg[m] = 0.12f * s.frame_db[m] + 0.88f * avg[m];
  // The counter starts at 80, so the first search comes after 60 averaged frames, about 1.3 s, and
  // later ones after 140, about 3 s.
  if (++s.frame_counter < kSkimmerPassFrames) return;
  s.frame_counter = 0;
  update_channels(s, sink);
}

// The per-signal steps of a multi-decoder slot on the skimmer's own tracks; a call is spotted only
// while it is the track's CQ station.
void decode_channel(Skimmer& s, SkimmerChannel& ch, const std::string& text) {
  if (!signal_text_due(!text.empty(), ch.last_text, ch.finalised, s.now)) return;
  // Tracks are found by frequency and kept outside the channel, so dropping a channel in
  // update_channels does not itself remove the text its track has gathered.
  CallTrack& track = call_track_for(s.tracks, static_cast<float>(ch.mark_rf_hz - static_cast<double>(s.view_lo_hz)), s.now);
  push_decoded_text(track.text, text);
  slot_update(track, text, 0, s.now);
  ExtractResult r = extract_calls(*s.scp, nullptr, ch.callfix_cache, text.empty(), track, s.now);
  for (std::string& call : r.retracts) {
    // Compared before the call is moved into the event. Forgetting the last call keeps the spot
    // check below from comparing against a call that was just withdrawn.
    if (ch.last_call == call) ch.last_call.reset();
    SkimmerEvent e;
    e.kind = SkimmerEvent::Kind::Retract;
    e.rf_hz = ch.mark_rf_hz;
    e.call = std::move(call);
    s.pending.push_back(std::move(e));
  }
  if (!r.call || !track.cq_call || track.cq_call->call != *r.call) return;
  if (!signal_spot_due(ch.last_call, ch.last_sure, ch.last_spot, *r.call, r.sure, s.now)) return;
  SkimmerEvent e;
  e.kind = SkimmerEvent::Kind::Spot;
  e.call = std::move(*r.call);
  e.heard_as = std::move(r.heard_as);
  e.rf_hz = ch.mark_rf_hz;
  e.sure = r.sure;
  s.pending.push_back(std::move(e));
}

void channel_block(Skimmer& s, const SkimmerSink& sink) {
  const uint64_t b = s.block_counter++;
  const std::size_t half = s.block_size;
  const uint64_t first = s.next_block_end - half;
  auto in = s.block_fft.input();
  for (std::size_t i = 0; i < half; ++i) in[i] = sample_at(s, first + i);
  s.block_fft.run();
  if (s.channels.empty()) return;

  const auto x = s.block_fft.output();
  const auto bins = static_cast<int64_t>(half);
  const int64_t k_half = s.taper_half;
  // taper / (N/2): N/2 is a power of two, so scaling the taper first changes no result.
  const float inv_half = 1.0f / static_cast<float>(half);
  auto y_in = s.channel_fft.input();
  for (SkimmerChannel& ch : s.channels) {
    const int64_t g = floor_mod(ch.grid_index, bins);
    for (int64_t m = 0; m <= 2 * k_half; ++m) {
      // Moves the bins around the grid point so that it lands on bin 0. With g = 213 and K = 32, m
      // = 0 copies bin 181 to 224, m = 32 copies 213 to 0 and m = 64 copies 245 to 32. Each
      // channel overwrites the same 65 inputs, so nothing of the previous channel remains.
      const auto src = static_cast<std::size_t>(floor_mod(g + m - k_half, bins));
      const auto dst = static_cast<std::size_t>(floor_mod(m - k_half, static_cast<int64_t>(kChannelFft)));
      y_in[dst] = x[src] * (s.taper[static_cast<std::size_t>(m)] * inv_half);
    }
    s.channel_fft.run();
    const auto y = s.channel_fft.output();
    // The half-block hop turns bin k by π·k per block: an odd grid point comes out inverted on
    // every second block.
    const bool invert = (ch.grid_index % 2 != 0) && (b % 2 != 0);
    for (std::size_t n = 0; n < kChannelOut; ++n) {
      // A quarter cycle per sample at 6000 Hz shifts the channel up by 1500 Hz before only the
      // real part is kept. The band of ±750 Hz then lies at 750 to 2250 Hz; without the shift its
      // two halves would fold onto each other.
      const std::size_t turn = saturating_cast<std::size_t>(ch.phase * 4.0) & 3;
      const std::complex<float> v = y[64 + n];
      float out = v.real() * kTurns.cos[turn] - v.imag() * kTurns.sin[turn];
      if (invert) out = -out;
      s.channel_audio[n] = out * kChannelGain;
      ch.phase += 0.25;
      ch.phase -= std::floor(ch.phase);
    }
    const std::string text = dx_demod_process(ch.demod, s.channel_audio);
    decode_channel(s, ch, text);
  }
  // Events go out after every channel has been decoded, in channel order, with a channel's
  // retracts ahead of its spot.
  for (const SkimmerEvent& e : s.pending)
    if (sink) sink(e);
  s.pending.clear();
}

void trim_queue(Skimmer& s) {
  const auto half = static_cast<uint64_t>(s.block_size);
  const auto n = static_cast<uint64_t>(s.fft_size);
  const uint64_t keep_block = s.next_block_end >= half ? s.next_block_end - half : 0;
  const uint64_t keep_frame = s.next_frame_end >= n ? s.next_frame_end - n : 0;
  // The earlier start of the two next windows decides. After 4096 samples at 48000 Hz both ends
  // stand at 5120, so the block needs samples from 3072 but the frame from 1024, and only 1024 are
  // given up.
  const uint64_t target = std::min(keep_block, keep_frame);
  if (target <= s.queue_start) return;
  const auto live = static_cast<uint64_t>(s.sample_queue.size() - s.queue_head);
  const uint64_t drop = std::min(target - s.queue_start, live);
  s.queue_head += static_cast<std::size_t>(drop);
  s.queue_start += drop;
}

}  // namespace

bool skimmer_rate_supported(uint32_t rate) { return rate == 48000 || rate == 96000 || rate == 192000; }

Result<Skimmer> skimmer_new(uint32_t rate, uint64_t centre_hz, uint64_t seg_lo_hz, uint64_t seg_hi_hz,
                            std::shared_ptr<ScpStore> scp) {
  if (!skimmer_rate_supported(rate))
    return Err{fmt::format("skimmer: I/Q rate {} Hz not supported (48000, 96000 or 192000)", rate)};
  Skimmer s;
  s.rate = rate;
  s.centre_hz = centre_hz;
  s.seg_lo_hz = seg_lo_hz;
  s.seg_hi_hz = seg_hi_hz;
  s.scp = std::move(scp);
  s.fft_size = fft_size_for(rate);
  s.frame_hop = s.fft_size / 4;
  s.block_size = s.fft_size / 2;
  s.frame_fft = ComplexFft(s.fft_size, ComplexFft::forward);
  s.block_fft = ComplexFft(s.block_size, ComplexFft::forward);
  s.channel_fft = ComplexFft(kChannelFft, ComplexFft::inverse);  // its other inputs stay zero

  const std::size_t n = s.fft_size;
  s.window.resize(n);
  const float denom = static_cast<float>(n - 1);
  for (std::size_t i = 0; i < n; ++i)
    s.window[i] = 0.5f - 0.5f * std::cos(6.2831855f * static_cast<float>(i) / denom);

  s.bin_hz = static_cast<double>(rate) / static_cast<double>(n);
  s.grid_hz = static_cast<double>(rate) / static_cast<double>(s.block_size);
  // Both helpers read the sizes and bin widths set above, so they must come after them.
  visible_band(s);
  build_taper(s);

  s.sample_queue.reserve(2 * n);
  // The first windows end after one full length, so subtracting the length from the end cannot go
  // below zero.
  s.next_frame_end = n;
  s.next_block_end = s.block_size;
  s.channel_audio.resize(kChannelOut);
  s.channels.reserve(kSkimmerMaxChannels);
  return s;
}

bool skimmer_segment_clipped(const Skimmer& s) {
  const double centre = static_cast<double>(s.centre_hz);
  const double reach = kVisibleFraction * s.rate;
  return static_cast<double>(s.seg_lo_hz) < centre - reach || static_cast<double>(s.seg_hi_hz) > centre + reach;
}

void skimmer_process(Skimmer& s, std::span<const float> samples, Instant now, const SkimmerSink& sink) {
  append_samples(s, samples);
  s.now = now;
  const uint64_t hop = s.frame_hop;
  for (;;) {
    // When both are due the frame goes first, so a search can change the channel list before the
    // block is decoded. The loop ends once neither window is complete, and the remaining samples
    // wait for the next call.
    if (s.total >= s.next_frame_end) {
      spectrum_frame(s, sink);
      s.next_frame_end += hop;
      if (s.total < s.next_block_end) continue;
    } else if (s.total < s.next_block_end) {
      trim_queue(s);
      return;
    }
    channel_block(s, sink);
    s.next_block_end += hop;
  }
}

}  // namespace zuv
