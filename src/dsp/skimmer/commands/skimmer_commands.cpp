/*
 * Turns a wanted frequency range into radio commands and keeps the stored segment in step. For
 * 14000000 to 14070000 Hz the centre sent is 14035000 and the rate 96000.
 */
#include "dsp/skimmer/commands/skimmer_commands.h"

#include <algorithm>

#include <fmt/format.h>

#include "tci/client.h"

namespace zuv {

namespace {

constexpr uint64_t kLowestSegmentHz = 1000000;
constexpr uint64_t kWidestSegmentHz = 200000;

}  // namespace

uint64_t segment_middle(uint64_t lo_hz, uint64_t hi_hz) {
  const uint64_t lo = std::min(lo_hz, hi_hz), hi = std::max(lo_hz, hi_hz);
  return lo + (hi - lo) / 2;
}

boost::asio::awaitable<Result<IqSegment>> skimmer_start(TciClient& client, uint64_t lo_hz, uint64_t hi_hz) {
  // `hi_hz <= lo_hz` is tested before the subtraction, which would otherwise wrap to a huge
  // unsigned value.
  if (lo_hz < kLowestSegmentHz || hi_hz <= lo_hz || hi_hz - lo_hz > kWidestSegmentHz)
    co_return Err{"skimmer: segment not valid"};
  // Edges are given, so the result holds a value and can be dereferenced.
  const IqSegment segment = *iq_segment_set(std::pair{lo_hz, hi_hz});
  Status sent = co_await tci_send_command(client, fmt::format("dds:0,{};", segment_middle(lo_hz, hi_hz)));
  if (!sent) co_return Err{sent.error()};
  (void)co_await tci_send_command(client, fmt::format("iq_samplerate:{};", segment.rate));
  (void)co_await tci_send_command(client, "iq_start:0;");
  co_return segment;
}

boost::asio::awaitable<void> skimmer_stop(TciClient& client) {
  iq_segment_set(std::nullopt);
  // Without a recorder hook nothing counts as recording and the stream is stopped.
  const bool recording = client.hooks.recorder_is_active && client.hooks.recorder_is_active();
  if (!recording) (void)co_await tci_send_command(client, "iq_stop:0;");
}

}  // namespace zuv
