/*
 * Connects the radio link to the skimmer engine through a hand-off channel and one long-lived
 * thread. The sending side finds the channel through an atomic pointer and drops blocks instead of
 * waiting. The receiving side checks the current segment for each block, rebuilds its engine when
 * the stream or the segment no longer matches, and turns engine events into JSON for the sink. The
 * engine belongs to the thread's loop alone, so it needs no lock.
 */
#include "dsp/skimmer/skimmer_thread.h"

#include <pthread.h>

#include <atomic>
#include <cmath>
#include <thread>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "dsp/multi_decoder/signal_events.h"

namespace zuv {
namespace {

// Also bounds how long a cleared segment goes unnoticed when no blocks arrive.
constexpr std::chrono::milliseconds kWaitForBlock{1000};
constexpr uint32_t kMinRate = 24000;

// RF frequencies as JSON numbers; a whole value without a fraction.
nlohmann::ordered_json json_hz(double hz) {
  // Below 2^53 a double holds every whole number exactly, and the checks keep the cast in range.
  // 14080000.0 is written as 14080000, while 14079992.1875 keeps its fraction.
  if (std::isfinite(hz) && hz == std::trunc(hz) && std::fabs(hz) < 9007199254740992.0)
    return static_cast<int64_t>(hz);
  return hz;
}

void emit_slots(const SignalEventSink& sink, std::size_t n) { emit_event(sink, "skimmer:slots", std::to_string(n)); }

// Null until skimmer_thread_start publishes the channel, and not changed after that, so a pointer
// once loaded stays valid.
std::atomic<IqHandoff*> SKIMMER_TX{nullptr};
DropWarningLimiter drop_warning;

// What the thread keeps between blocks.
struct ThreadState {
  SkimmerThreadConfig config;
  std::optional<Skimmer> skimmer;
  std::optional<uint32_t> refused_rate;  // an I/Q rate already reported as not decodable

  Instant now() const { return config.clock ? config.clock() : std::chrono::steady_clock::now(); }

  void drop_skimmer() {
    // Without this check, every timeout with no segment set would send another zero count.
    if (!skimmer) return;
    skimmer.reset();
    emit_slots(config.emit, 0);
  }

  bool matches(const IqBlock& b, const IqSegment& seg) const {
    // Compares the edges as requested, not the visible ones. A clipped segment would otherwise
    // never match and the engine would be rebuilt on every block.
    return skimmer && skimmer->rate == b.rate && skimmer->centre_hz == b.centre_hz && skimmer->seg_lo_hz == seg.lo_hz &&
           skimmer->seg_hi_hz == seg.hi_hz;
  }

  void rebuild(const IqBlock& b, const IqSegment& seg) {
    Result<Skimmer> built = skimmer_new(b.rate, b.centre_hz, seg.lo_hz, seg.hi_hz, config.scp);
    if (!built) {
      // Decoded at a rate its channels are not built for, every call would be garbage: the stream
      // is refused until the radio sends a rate the segment commands ask for.
      if (refused_rate != b.rate) spdlog::warn("{}", built.error());
      refused_rate = b.rate;
      drop_skimmer();
      return;
    }
    refused_rate.reset();
    skimmer.emplace(std::move(*built));  // the old one goes with all its channels and tracks
    spdlog::info("skimmer: new segment sr={} dds={} lo={} hi={}", b.rate, b.centre_hz, skimmer->view_lo_hz,
                 skimmer->view_hi_hz);
    if (skimmer_segment_clipped(*skimmer))
      spdlog::warn("skimmer: segment {}-{} Hz lies partly outside the radio's I/Q band; decoding {}-{} Hz", seg.lo_hz,
                   seg.hi_hz, skimmer->view_lo_hz, skimmer->view_hi_hz);
    // The new engine has no channels before its first search, so the old count is cleared at once.
    emit_slots(config.emit, 0);
  }

  void on_block(const IqBlock& b) {
    const std::optional<IqSegment> seg = config.segment();
    if (!seg) {
      drop_skimmer();
      return;
    }
    // Such a block is skipped without touching the engine. The segment is checked first, so
    // clearing it works even when only such blocks arrive.
    if (b.centre_hz == 0 || b.rate < kMinRate) return;
    if (!matches(b, *seg)) rebuild(b, *seg);
    if (!skimmer) return;
    const SignalEventSink& sink = config.emit;
    skimmer_process(*skimmer, b.samples, now(), [&sink](const SkimmerEvent& e) { skimmer_emit(sink, e); });
  }
};

}  // namespace

std::string skimmer_spot_json(const SkimmerSpot& s) {
  nlohmann::ordered_json j;
  j["rf_hz"] = json_hz(s.rf_hz);
  j["call"] = s.call;
  j["sure"] = s.sure;
  j["heard_as"] = s.heard_as;
  j["timestamp_ms"] = s.timestamp_ms;
  return event_payload(j);
}

std::string skimmer_retract_json(const SkimmerRetract& r) {
  nlohmann::ordered_json j;
  j["rf_hz"] = json_hz(r.rf_hz);
  j["call"] = r.call;
  return event_payload(j);
}

void skimmer_emit(const SignalEventSink& sink, const SkimmerEvent& e) {
  switch (e.kind) {
    case SkimmerEvent::Kind::Retract:
      emit_event(sink, "skimmer:retract", skimmer_retract_json(SkimmerRetract{e.rf_hz, e.call}));
      break;
    case SkimmerEvent::Kind::Slots:
      emit_slots(sink, e.slots);
      break;
    case SkimmerEvent::Kind::Spot:
      emit_event(sink, "skimmer:spot", skimmer_spot_json(SkimmerSpot{e.rf_hz, e.call, e.sure, e.heard_as, wall_clock_ms()}));
      break;
  }
}

void skimmer_thread_main(SkimmerThreadConfig config, IqHandoff& rx) {
  ThreadState st{std::move(config), std::nullopt, std::nullopt};
  IqBlock block;
  for (;;) {
    switch (rx.receive(block, kWaitForBlock)) {
      case IqHandoff::Received::closed:
        // Ends without a final slots event, unlike drop_skimmer.
        st.skimmer.reset();
        return;
      case IqHandoff::Received::timeout:
        // The skimmer stays while the stream pauses, and goes once the segment is cleared.
        if (!st.config.segment()) st.drop_skimmer();
        break;
      case IqHandoff::Received::block:
        st.on_block(block);
        break;
    }
  }
}

void skimmer_hand_off(IqHandoff& tx, DropWarningLimiter& limiter, uint32_t rate, uint64_t centre_hz,
                      std::span<const float> samples, std::chrono::steady_clock::time_point now) {
  // Only a full channel leads to the warning; other outcomes return quietly.
  if (tx.try_send(rate, centre_hz, samples) != IqHandoff::Sent::full) return;
  if (limiter.due(now)) spdlog::warn("skimmer: computer too slow, I/Q packets dropped");
}

void skimmer_push_iq(uint32_t rate, uint64_t centre_hz, std::span<const float> samples) {
  // The acquire load pairs with the exchange in skimmer_thread_start, so the channel is seen fully
  // constructed.
  IqHandoff* tx = SKIMMER_TX.load(std::memory_order_acquire);
  if (tx) skimmer_hand_off(*tx, drop_warning, rate, centre_hz, samples);
}

void skimmer_link_hooks(TciStreamHooks& hooks) {
  hooks.iq_segment_rate = []() -> std::optional<uint32_t> {
    if (auto segment = iq_segment_get()) return segment->rate;
    return std::nullopt;
  };
  hooks.skimmer_push_iq = skimmer_push_iq;
}

void skimmer_thread_start(SignalEventSink emit, std::shared_ptr<ScpStore> scp) {
  // The channel lives as long as the process, like the thread that reads it.
  auto* channel = new IqHandoff(kIqChannelBlocks);
  IqHandoff* expected = nullptr;
  // Only the first caller's channel is published; a later caller deletes its own and leaves.
  // Publishing before the thread starts lets blocks queue up in the meantime.
  if (!SKIMMER_TX.compare_exchange_strong(expected, channel, std::memory_order_acq_rel)) {
    delete channel;
    return;
  }
  SkimmerThreadConfig config;
  config.emit = std::move(emit);
  config.scp = std::move(scp);
  try {
    std::thread([config = std::move(config), channel]() mutable {
      pthread_setname_np(pthread_self(), "skimmer");
      skimmer_thread_main(std::move(config), *channel);
    }).detach();
  } catch (const std::exception&) {
    // The pointer stays published, so a later start does not try again.
    channel->close_receiver();
  }
}

}  // namespace zuv
