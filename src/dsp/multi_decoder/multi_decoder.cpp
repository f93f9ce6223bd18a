/*
 * Spectrum frames decide which tone pairs have a slot, audio blocks run through those slots, and
 * the main signal's text comes in by its own call. Both text paths take the same steps: the due
 * check, a track looked up by mark frequency in the shared list, call extraction, withdrawals,
 * then spots. The tracks belong to the decoder, so they outlast a slot that a detection pass
 * drops. Until a pass has found pairs there are no slots, and audio blocks yield nothing.
 */
#include "dsp/multi_decoder/multi_decoder.h"

#include <cmath>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "common/saturate.h"
#include "dsp/multi_decoder/signal_events.h"
#include "dsp/multi_decoder/signal_memory.h"
#include "dsp/multi_decoder/signal_peaks.h"
#include "runtime/process_settings.h"
#include "skim/extract_calls.h"

namespace zuv {
namespace {

constexpr float kSlotKeepHz = 25.0f;
constexpr float kMainRetuneHz = 15.0f;
constexpr float kBaud = 45.45f;

Instant now_of(const MultiDecoder& d) { return d.clock ? d.clock() : std::chrono::steady_clock::now(); }

MultiSlot new_slot(const MultiDecoder& d, float mark_hz, float space_hz, Instant now) {
  MultiSlot s;
  s.demod = dx_demod_new(d.sample_rate, mark_hz, space_hz, kBaud, dx_params_with_squelch(0.0f));
  s.mark_hz = mark_hz;
  s.space_hz = space_hz;
  // The empty last_call is what makes a first spot due. Since finalised starts true, a slot that
  // has never produced text gets no finalising pass.
  s.last_spot = now - kSpotRepeat;
  s.last_text = now;
  return s;
}

void log_slots(const std::vector<MultiSlot>& slots) {
  if (slots.empty() || !spdlog::should_log(spdlog::level::debug)) return;
  std::string list = "[";
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (i > 0) list += ", ";
    list += fmt::format("({}, {})", saturating_cast<int64_t>(slots[i].mark_hz), saturating_cast<int64_t>(slots[i].space_hz));
  }
  list += "]";
  spdlog::debug("multi-decoder slots: {} slots={}", list, slots.size());
}

// Held until every slot has run, because a later slot of the same block may still withdraw a call.
struct QueuedSpot {
  float mark_hz, space_hz;
  std::string call;
  bool sure;
  std::string heard_as;
};

}  // namespace

MultiDecoder multi_decoder_new(uint32_t sample_rate, SignalEventSink app, std::shared_ptr<ScpStore> scp,
                               DecoderClock clock) {
  MultiDecoder d;
  d.app = std::move(app);
  d.scp = std::move(scp);
  d.sample_rate = sample_rate;
  d.sideband_upper = SIDEBAND_UPPER.load(kRelaxed);
  d.clock = std::move(clock);
  const Instant now = now_of(d);
  d.main_last_spot = now - kSpotRepeat;
  d.main_last_text = now;
  return d;
}

void multi_decoder_update_slots(MultiDecoder& d, std::span<const float> mags_db, uint64_t fft_size) {
  // 1-2. Seed or average.
  if (!d.spectrum_avg || d.spectrum_avg->size() != mags_db.size()) {
    // The first frame, or a changed bin count, restarts the average from that frame alone and does
    // not advance the frame counter.
    d.spectrum_avg.emplace(mags_db.begin(), mags_db.end());
    d.fft_size = fft_size;
    return;
  }
  std::vector<float>& avg = *d.spectrum_avg;
  // A 10 dB step moves the average 1.2 dB in one frame and about 9 dB in 18, so short bursts count
  // for little.
  for (std::size_t i = 0; i < avg.size(); ++i) avg[i] = avg[i] * 0.88f + mags_db[i] * 0.12f;

  // 3. A sideband change empties the slots at once; the next pass comes 49 frames later.
  const bool upper = SIDEBAND_UPPER.load(kRelaxed);
  if (upper != d.sideband_upper) {
    d.sideband_upper = upper;
    // The mark changes to the other tone of each pair with the sideband, so a kept slot would
    // decode with its tones swapped. The average holds no mark or space and is kept.
    d.slots.clear();
    d.frame_counter = 90;
    emit_multi_slots(d.app, 0);
  }

  // 4-5.
  if (++d.frame_counter < kMultiPassFrames) return;
  d.frame_counter = 0;
  const float bin_hz = static_cast<float>(d.sample_rate) / static_cast<float>(d.fft_size);
  // A zero FFT size gives infinity or NaN, which the negated test also catches. The slots then
  // stay as they are for another full count.
  if (!(bin_hz > 0.0f) || !std::isfinite(bin_hz)) return;

  // 6-7.
  const std::vector<TonePairHz> pairs = find_signal_peaks(avg, bin_hz, upper, 300.0f, 15600.0f, kMultiMaxSlots);
  // With slots but no pairs the pass goes on, so that the slots are dropped and a count of 0 goes
  // out.
  if (pairs.empty() && d.slots.empty()) return;

  // 8. A slot stays while an untaken pair lies within 25 Hz of its mark.
  std::vector<bool> taken(pairs.size(), false);
  std::vector<MultiSlot> next;
  next.reserve(kMultiMaxSlots);
  for (MultiSlot& slot : d.slots) {
    for (std::size_t p = 0; p < pairs.size(); ++p) {
      // Accepted marks lie at least 60 Hz apart, so no more than one can fit a slot's window. The
      // slot keeps its own tones: one at 1000 Hz matched by a pair at 1020 Hz stays at 1000.
      if (taken[p] || !(std::fabs(pairs[p].first - slot.mark_hz) < kSlotKeepHz)) continue;
      taken[p] = true;
      // Moving the slot carries its character sync, spot memory and callfix cache over to the next
      // pass.
      next.push_back(std::move(slot));
      break;
    }
  }

  // 9. New slots for the other pairs, up to 32 in all.
  const Instant now = now_of(d);
  for (std::size_t p = 0; p < pairs.size() && next.size() < kMultiMaxSlots; ++p)
    if (!taken[p]) next.push_back(new_slot(d, pairs[p].first, pairs[p].second, now));

  // 10-11.
  log_slots(next);
  d.slots = std::move(next);
  emit_multi_slots(d.app, d.slots.size());
}

void multi_decoder_process_audio(MultiDecoder& d, std::span<const float> block) {
  const Instant now = now_of(d);
  std::vector<SignalRetract> retracts;
  std::vector<QueuedSpot> spots;
  for (MultiSlot& slot : d.slots) {
    const std::string text = dx_demod_process(slot.demod, block);
    if (!signal_text_due(!text.empty(), slot.last_text, slot.finalised, now)) continue;
    CallTrack& track = call_track_for(d.tracks, slot.mark_hz, now);
    push_decoded_text(track.text, text);
    slot_update(track, text, 0, now);
    // Empty text gets this far only on the finalising pass, so text.empty() tells the extraction
    // which pass it is.
    ExtractResult r = extract_calls(*d.scp, nullptr, slot.callfix_cache, text.empty(), track, now);
    for (std::string& call : r.retracts) {
      // Forgetting the withdrawn call makes it due at once if heard again, without the 20 s wait.
      // The comparison must come before the string is moved away.
      if (slot.last_call == call) slot.last_call.reset();
      retracts.push_back(SignalRetract{slot.mark_hz, std::move(call)});
    }
    if (r.call && signal_spot_due(slot.last_call, slot.last_sure, slot.last_spot, *r.call, r.sure, now))
      spots.push_back(QueuedSpot{slot.mark_hz, slot.space_hz, std::move(*r.call), r.sure, std::move(r.heard_as)});
  }
  // Every withdrawal of the block goes out before any spot of it.
  for (const SignalRetract& r : retracts) emit_signal_retract(d.app, r.audio_hz, r.call);
  for (const QueuedSpot& s : spots) emit_signal_spot(d.app, s.mark_hz, s.space_hz, s.call, s.sure, s.heard_as);
}

void multi_decoder_main_text(MultiDecoder& d, std::string_view text, float mark_hz, float space_hz) {
  // 1. Retuned by more than 15 Hz: another signal.
  if (std::fabs(mark_hz - d.main_mark_hz) > kMainRetuneHz) {
    // The comparison is with the previous call's mark, so steps of 1000, 1010 and 1020 Hz clear
    // nothing, while a jump from 1000 to 1020 does.
    d.main_text.clear();
    d.main_call.reset();
  }
  // 2-3.
  d.main_mark_hz = mark_hz;
  d.main_space_hz = space_hz;
  const Instant now = now_of(d);
  if (!signal_text_due(!text.empty(), d.main_last_text, d.main_finalised, now)) return;
  push_decoded_text(d.main_text, text);
  // 4-5.
  CallTrack& track = call_track_for(d.tracks, mark_hz, now);
  slot_update(track, text, 1, now);
  ExtractResult r = extract_calls(*d.scp, &d.main_text, d.main_callfix_cache, text.empty(), track, now);
  // 6-7.
  for (const std::string& call : r.retracts) {
    // Done before the spot check below, so a call withdrawn and found again in one pass is spotted
    // anew.
    if (d.main_call == call) d.main_call.reset();
    emit_signal_retract(d.app, mark_hz, call);
  }
  if (r.call && signal_spot_due(d.main_call, d.main_sure, d.main_last_spot, *r.call, r.sure, now))
    emit_signal_spot(d.app, mark_hz, space_hz, *r.call, r.sure, r.heard_as);
}

}  // namespace zuv
