/*
 * Sorts each binary message by its stream type, feeds the hooks that want it and returns what the
 * connection has to send. Loss counting, frame rates, the receive chain and the I/Q buffer last as
 * long as the TciStreamState object, so a new connection starts afresh. Branches that return early
 * skip the frame-rate report; those that break reach it.
 */
#include "tci/stream_state.h"

#include <algorithm>

#include <spdlog/spdlog.h>

namespace zuv {

bool TciLossCounter::on_counter(uint32_t c, TciClock::time_point now) {
  bool report = false;
  if (c != 0 && known) {
    // Unsigned subtraction stays right when the counter wraps. Going from 4 to 7 gives a gap of 3,
    // so 2 packets are lost. A repeat gives 0 and a step back gives a huge number; both fall
    // outside the range and count as no loss.
    const uint32_t gap = c - last;
    if (gap >= 2 && gap <= 999) {
      lost_total += gap - 1;
      // Losses within ten seconds of the last report still add to lost_total, so the next warning
      // includes them.
      if (!last_report || now - *last_report > std::chrono::seconds(10)) {
        last_report = now;
        report = true;
      }
    }
  }
  last = c;
  known = true;
  return report;
}

std::optional<float> TciStreamStats::on_frame(uint32_t type, TciClock::time_point now) {
  auto it = windows.find(type);
  // Backdating the window by half a second makes the first frame of a type report at once, as 1 /
  // 0.5 = 2 frames per second. Later figures cover real windows.
  if (it == windows.end()) it = windows.emplace(type, Window{now - std::chrono::milliseconds(500), 0}).first;
  Window& w = it->second;
  if (w.count < UINT32_MAX) ++w.count;
  const std::chrono::duration<double> elapsed = now - w.start;
  if (elapsed.count() < 0.5) return std::nullopt;
  const float fps = static_cast<float>(static_cast<double>(w.count) / std::max(elapsed.count(), 0.001));
  w.start = now;
  w.count = 0;
  return fps;
}

TciStreamState::TciStreamState(TciClient& client) : client_(client) {}

void TciStreamState::stats(const TciStreamInfo& info, TciClock::time_point now) {
  if (auto fps = stats_.on_frame(info.stream_type, now)) {
    TciStreamInfo report = info;
    report.fps = *fps;
    tci_emit_raw(client_, TciRawMessage{"rx", "binary", std::nullopt, std::move(report)});
  }
}

TciBinaryOutcome TciStreamState::on_binary(std::span<const uint8_t> m, TciClock::time_point now) {
  TciBinaryOutcome out;
  const TciStreamInfo info = tci_decode_header(m);
  spdlog::trace("TCI rx binary stream={} bytes={}", info.stream_label, info.bytes);
  const uint64_t n = m.size();
  // Samples are counted from the payload itself; word 5 counts only in transmit-audio requests
  // (servers fill it differently in the other streams).
  const auto& hooks = client_.hooks;
  switch (info.stream_type) {
    case kTciTxChrono: {
      const uint32_t wanted = tci_header_word(m, 5);
      // Word 5 ends at byte 24, so a shorter message holds no length and gets no answer.
      if (n >= 24 && wanted != 0)
        out.tx_audio = tci_build_tx_audio(client_, info.trx, info.sample_rate, info.channels, wanted);
      return out;
    }
    case kTciIq: {
      if (n <= kTciHeaderBytes) break;
      const bool rec = hooks.recorder_is_active && hooks.recorder_is_active();
      const bool seg = hooks.iq_segment_rate && hooks.iq_segment_rate().has_value();
      // A rate of 0 would mean nothing downstream; such a frame is damaged.
      if ((!rec && !seg) || info.sample_rate == 0) return out;
      if (info.format != kTciI32 && info.format != kTciF32) return out;
      // The hooks below receive a view of iq_, which the next I/Q frame overwrites.
      tci_iq_samples_into(m.subspan(kTciHeaderBytes), info.format == kTciI32, iq_);
      if (rec && hooks.recorder_push_iq) hooks.recorder_push_iq(info.sample_rate, iq_);
      if (seg && hooks.skimmer_push_iq) {
        uint64_t dds = 0;  // only this value: a copy of the whole rig state would allocate per frame
        {
          std::shared_lock lock(client_.rig_lock);
          dds = client_.rig.dds.value_or(0);
        }
        hooks.skimmer_push_iq(info.sample_rate, dds, iq_);
      }
      return out;
    }
    case kTciRxAudio: {
      if (info.format != kTciF32 || n <= kTciHeaderBytes || info.sample_rate == 0) break;
      // Runs before the recorder and the receive chain, so every accepted audio frame updates the
      // counter even when no hook is set.
      if (loss_.on_counter(info.count, now))
        spdlog::warn("TCI RX audio: packets lost lost_total={}", loss_.lost_total);
      const auto mono = tci_downmix(m.subspan(kTciHeaderBytes), info.channels);
      if (hooks.recorder_is_active && hooks.recorder_is_active()) {
        if (hooks.recorder_push_audio) hooks.recorder_push_audio(info.sample_rate, mono);
        // Asked again because the recording may have ended during the push. The I/Q stream is
        // stopped only when no skimmer segment needs it either.
        const bool still = hooks.recorder_is_active();
        const bool seg = hooks.iq_segment_rate && hooks.iq_segment_rate().has_value();
        if (!still && !seg) out.send_iq_stop = true;
      }
      // The flag, not the pointer, records the attempt: a factory that returns null is not called
      // again for every frame.
      if (!rx_chain_made_) {
        rx_chain_made_ = true;
        if (hooks.make_rx_chain) rx_chain_ = hooks.make_rx_chain(client_);
      }
      if (rx_chain_) rx_chain_->process(mono, info.sample_rate);
      break;
    }
    default:
      break;
  }
  stats(info, now);
  return out;
}

}  // namespace zuv
