/*
 * Runs one audio frame through the stages in a fixed order and sends the resulting events in one
 * go at the end. Cleaned audio in `proc` goes to the decoders and the scope, the untouched input
 * to the two spectra. Stages are built when first needed and dropped when the sample rate changes,
 * and the demodulators are retuned or rebuilt when the parameter counter moves. Everything lasting
 * from frame to frame sits in RxChainState, so frames of one state must come one after another.
 */
#include "dsp/rx_chain/rx_chain.h"

#include <cmath>
#include <limits>
#include <utility>

#include <spdlog/spdlog.h>

#include "runtime/process_settings.h"

namespace zuv {

namespace {

constexpr uint64_t kSpectrumFft = 4096;
constexpr uint64_t kSpectrumStride = 1024;

// The payload of the next event of the frame, to be written by the caller; sent by send_held.
std::string& hold(RxChainState& st, std::string_view event) {
  // `held` does not shrink between frames; `held_count` alone marks what is in use, and old slots
  // are filled again. The returned reference holds until the next call, which may grow the vector
  // and move its strings.
  if (st.held_count == st.held.size()) st.held.emplace_back();
  RxChainEvent& e = st.held[st.held_count++];
  e.event = event;
  e.payload.clear();
  return e.payload;
}

void send_held(RxChainState& st, const RxChainServices& s) {
  // The count is cleared before anything is sent, so an emit that throws does not leave these
  // events to be sent again with the next frame.
  const std::size_t n = std::exchange(st.held_count, 0);
  if (n == 0 || !s.emit) return;
  if (s.emit_together) return s.emit_together(std::span<const RxChainEvent>(st.held.data(), n));
  for (std::size_t i = 0; i < n; ++i) s.emit(st.held[i].event, st.held[i].payload);
}

void emit_text(RxChainState& st, const RxChainServices& s, std::string_view event, const std::string& text) {
  // Bytes that are not valid UTF-8 become the replacement character; the default handler would
  // throw on them.
  if (s.emit) hold(st, event) = nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Asked before the payload is built, so an unwanted picture costs no JSON and takes no slot.
bool wanted(const RxChainServices& s, std::string_view event) { return s.emit && (!s.wanted || s.wanted(event)); }

void emit_spectrum(RxChainState& st, const RxChainServices& s, std::string_view event, const SpectrumFrame& f) {
  if (wanted(s, event)) append_spectrum_frame_json(hold(st, event), f);
}

void first_frame_report(RxChainState& st, std::span<const float> mono) {
  // An empty frame leaves the flag unset, so the report waits for real samples and the mean below
  // does not divide by zero.
  if (st.first_frame_logged || mono.empty()) return;
  float peak = 0.0f;
  double sum = 0.0;
  for (float v : mono) {
    peak = std::max(peak, std::fabs(v));
    sum += static_cast<double>(v) * v;
  }
  const double rms = std::sqrt(sum / static_cast<double>(mono.size()));
  spdlog::info("audio scale (first frame) peak={} rms={} first={} n={}", peak, rms, mono.front(), mono.size());
  st.first_frame_logged = true;
}

bool within(float a, float b, float limit) { return std::fabs(a - b) <= limit; }

void standard_upkeep(RxChainState& st, const RxChainServices& s, uint32_t rate, uint64_t gen) {
  // With an unchanged counter the parameters are not read at all, which is the usual path.
  if (st.standard && gen == st.standard_gen) return;
  if (st.standard) {
    const RttyParams p = rtty_params_read(*s.rtty);
    const RttyDemod& d = *st.standard;
    // The demodulator survives a small move of both tones together: from 2125/2295 to 2180/2350
    // the mark moves 55 Hz and the shift stays 170, so it is retuned. A mark of 2190 would be 65
    // Hz away and lead to a rebuild, as would another baud or shift.
    if (rate == d.sample_rate && std::fabs(p.baud - d.baud) <= 0.001f &&
        within(p.space_hz - p.mark_hz, d.space_hz - d.mark_hz, 1.0f) && within(p.mark_hz, d.mark_hz, 60.0f)) {
      rtty_demod_retune(*st.standard, p);
      st.tuning_mark = p.mark_hz;
      st.tuning_space = p.space_hz;
      // The scope is made anew even on a retune, since it is given its tones when created.
      st.scope = scope_new(rate, p.mark_hz, p.space_hz);
      st.standard_gen = gen;
      return;
    }
  }
  const RttyParams p = rtty_params_read(*s.rtty);
  spdlog::info("rtty: (re)building demod sr={} mark={} space={} baud={}", rate, p.mark_hz, p.space_hz, p.baud);
  st.standard = rtty_demod_new(rate, p);
  st.tuning_mark = p.mark_hz;
  st.tuning_space = p.space_hz;
  st.scope = scope_new(rate, p.mark_hz, p.space_hz);
  st.standard_gen = gen;
}

void dx_upkeep(RxChainState& st, const RxChainServices& s, uint32_t rate, uint64_t gen) {
  if (st.dx && gen == st.dx_gen) return;
  const RttyParams p = rtty_params_read(*s.rtty);
  if (st.dx) {
    const DxFilterDemod& d = *st.dx;
    // A baud below 1 counts as 1, so zero cannot divide. The rate enters only through this
    // quotient: 48000 at 45.45 baud and 96000 at 90.9 give the same value. That is harmless
    // because process_frame drops `dx` when the rate changes.
    const double spb = static_cast<double>(rate) / std::max(static_cast<double>(p.baud), 1.0);
    if (std::fabs(spb - d.spb) <= 1e-6 && within(p.mark_hz, d.mark_hz, 60.0f) &&
        within(p.space_hz - p.mark_hz, d.space_hz - d.mark_hz, 1.0f)) {
      dx_demod_retune(*st.dx, p.mark_hz, p.space_hz, p.squelch);
      st.dx_gen = gen;
      return;
    }
  }
  st.dx = dx_demod_new(rate, p.mark_hz, p.space_hz, p.baud, dx_params_with_squelch(p.squelch));
  st.dx_gen = gen;
}

}  // namespace

RxChainSwitches rx_chain_switches_now() {
  return RxChainSwitches{NOISE_BLANKER_ON.load(kRelaxed), AUTO_NOTCH_ON.load(kRelaxed), DX_FILTER_ON.load(kRelaxed),
                         WF_FFT_SIZE.load(kRelaxed)};
}

std::size_t rx_chain_hd_bins(uint64_t fft_size, uint32_t sample_rate) {
  // For 8192 at 48000 Hz this is 2662.4, so 2663 bins stay; at 8000 Hz it is 15974.4, more than
  // the transform size, and nothing is cut.
  const float bins = std::ceil(static_cast<float>(fft_size) * 15600.0f / static_cast<float>(std::max(sample_rate, 1u)));
  if (!(bins > 0.0f)) return 0;
  // Converting a float beyond the range of size_t is undefined, so the limit is tested before the
  // cast.
  if (bins >= static_cast<float>(std::numeric_limits<std::size_t>::max())) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(bins);
}

void rx_chain_trim_hd(SpectrumFrame& f) {
  const std::size_t bins = rx_chain_hd_bins(f.fft_size, f.sample_rate);
  // Shrinks only; a frame with fewer bins is not padded.
  if (f.mags_db.size() > bins) f.mags_db.resize(bins);
  for (float& v : f.mags_db) v = std::round(v * 10.0f) / 10.0f;
}

namespace {

void process_frame(RxChainState& st, const RxChainServices& s, std::span<const float> mono, uint32_t rate,
                   const RxChainSwitches& sw) {
  // 1. Level report of the first frame.
  first_frame_report(st, mono);

  // A new sample rate: every stage that depends on it starts again, so that no decoder, analyser
  // or scope keeps working with tones and bin frequencies of the old rate.
  if (st.rate != 0 && rate != st.rate) {
    spdlog::info("rx chain: sample rate changed from={} to={}", st.rate, rate);
    // The blanker and the notch are not in this list because they remember their own rate and are
    // replaced further down.
    st.spectrum.reset();
    st.spectrum_hd.reset();
    st.multi_decoder.reset();
    // Lets the factory be asked again, this time with the new rate.
    st.multi_decoder_tried = false;
    st.standard.reset();
    st.scope.reset();
    st.dx.reset();
    // A decoder built afresh has no interrupted state to resynchronise.
    st.dx_resync_due = false;
  }
  st.rate = rate;

  // 2-3. Noise blanker and notch on a copy; the raw audio stays for the spectra.
  st.proc.assign(mono.begin(), mono.end());
  if (sw.noise_blanker) {
    if (!st.noise_blanker || st.noise_blanker_rate != rate) {
      st.noise_blanker = noise_blanker_new(rate, 8.0f, 1.0f, 2.0f, 6.0f);
      st.noise_blanker_rate = rate;
    }
    noise_blanker_process(*st.noise_blanker, st.proc);
  } else {
    // Dropped while off, so switching on again starts with no memory of old audio.
    st.noise_blanker.reset();
  }
  if (sw.auto_notch) {
    if (!st.notch || st.notch_rate != rate) {
      st.notch = auto_notch_new(rate);
      st.notch_rate = rate;
    }
    auto_notch_process(*st.notch, st.proc);
  } else {
    st.notch.reset();
  }

  // 4-5. Spectrum analyser and multi-decoder, once per connection.
  if (!st.spectrum) {
    spdlog::info("spectrum: starting FFT pipeline sr={} fft={} stride={}", rate, kSpectrumFft, kSpectrumStride);
    st.spectrum = std::move(spectrum_new(kSpectrumFft, kSpectrumStride, rate)).value();
  }
  if (!st.multi_decoder_tried) {
    // Set before the factory is asked: if it returns null, it is not asked again on every frame.
    st.multi_decoder_tried = true;
    if (s.make_multi_decoder) {
      spdlog::info("multi-decoder: starting");
      st.multi_decoder = s.make_multi_decoder(rate);
    }
  }

  // 6. The transmit gate, read once for the whole frame.
  const bool muted = s.muted && s.muted();

  // 7.
  if (!muted && st.multi_decoder) st.multi_decoder->process_audio(st.proc);

  // 8. "spectrum" from the raw audio.
  for (const SpectrumFrame& f : spectrum_push(*st.spectrum, mono)) {
    // The slots are updated from this spectrum whether or not anyone wants the event, but not
    // while muted.
    if (!muted && st.multi_decoder) st.multi_decoder->update_slots(f.mags_db, f.fft_size);
    emit_spectrum(st, s, "spectrum", f);
  }

  // 9. "spectrum:hd", cut at about 15.6 kHz and rounded to 0.1 dB.
  const uint64_t hd_size = sw.wf_fft_size == 16384 ? 16384 : 8192;
  // A setting other than 16384 means 8192, and a change of size replaces the analyser in the
  // middle of the stream.
  if (!st.spectrum_hd || st.spectrum_hd->fft_size != hd_size)
    st.spectrum_hd = std::move(spectrum_new(hd_size, kSpectrumStride, rate)).value();
  for (SpectrumFrame& f : spectrum_push(*st.spectrum_hd, mono)) {
    rx_chain_trim_hd(f);
    emit_spectrum(st, s, "spectrum:hd", f);
  }

  // 10-11. Parameters: the counter decides whether they are read at all.
  const uint64_t gen = s.rtty->generation.load();
  // The counter was loaded before the parameters are read. If it moves in between, the older
  // number is stored and the next frame reads them again. This runs while muted too, so tuning is
  // followed during transmission.
  standard_upkeep(st, s, rate, gen);

  // 12. DX NOISE FILTER decoder.
  if (sw.dx_filter) {
    dx_upkeep(st, s, rate, gen);
    if (muted) {
      // The decoder misses audio while muted, so the gap is remembered and the resync is done
      // once, on the first frame that it hears again.
      st.dx_resync_due = true;
    } else {
      if (st.dx_resync_due) {
        dx_demod_resync(*st.dx);
        st.dx_resync_due = false;
      }
      const std::string text = dx_demod_process(*st.dx, st.proc);
      if (!text.empty()) {
        emit_text(st, s, "rtty:dx", text);
        if (s.recorder_push_text) s.recorder_push_text(1, text);
      }
    }
  } else {
    st.dx.reset();
    st.dx_resync_due = false;
  }

  // 13. STANDARD decoder, multi-decoder's main text, tuning scope.
  if (muted) return;
  // `standard` is set here in all cases, since standard_upkeep either keeps it or builds it.
  const std::string text = rtty_demod_process(*st.standard, st.proc);
  if (!text.empty()) {
    emit_text(st, s, "rtty", text);
    if (s.recorder_push_text) s.recorder_push_text(0, text);
  }
  // Called for each unmuted frame, also with empty text, so the multi-decoder gets the current
  // tones even when nothing was decoded.
  if (st.multi_decoder) st.multi_decoder->main_text(text, st.tuning_mark, st.tuning_space);
  if (st.scope)
    for (const ScopeFrame& f : scope_push(*st.scope, st.proc))
      if (wanted(s, "scope")) hold(st, "scope") = scope_frame_json(f);
}

}  // namespace

void rx_chain_process(RxChainState& st, const RxChainServices& s, std::span<const float> mono, uint32_t rate,
                      const RxChainSwitches& sw) {
  process_frame(st, s, mono, rate, sw);
  // Also reached when process_frame returns early because of muting, so the spectra of a muted
  // frame still go out.
  send_held(st, s);
}

}  // namespace zuv
