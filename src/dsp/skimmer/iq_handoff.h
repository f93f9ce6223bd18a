// The hand-off of I/Q blocks from the radio link to the skimmer thread: a bounded channel of 256
// blocks whose send never waits (a full channel drops the block), and whose sample buffers go
// back to a pool once the thread is done with them, so that a running stream allocates nothing.
// Many senders, one receiver.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace zuv {

struct IqBlock {
  std::vector<float> samples;  // interleaved (I, Q), I first
  uint64_t centre_hz = 0;      // the radio's DDS when the block arrived; 0 when not reported
  uint32_t rate = 0;
};

inline constexpr std::size_t kIqChannelBlocks = 256;
// The samples waiting in the channel at most, whatever size the radio's frames have: 256 frames of
// a usual size fit many times over, 256 of the largest frame the link accepts would not.
inline constexpr std::size_t kIqChannelSamples = std::size_t{1} << 24;  // 64 MiB of floats
// Larger buffers are not kept for reuse once their block is done.
inline constexpr std::size_t kIqPooledSamples = std::size_t{1} << 20;

class IqHandoff {
 public:
  explicit IqHandoff(std::size_t capacity = kIqChannelBlocks, std::size_t max_samples = kIqChannelSamples);

  enum class Sent { ok, full, closed };
  // Copies the samples into a pooled buffer and queues the block, without waiting. `full` when
  // the channel holds `capacity` blocks or the block would take it over `max_samples`.
  Sent try_send(uint32_t rate, uint64_t centre_hz, std::span<const float> samples);

  enum class Received { block, timeout, closed };
  // Waits up to `timeout` for the next block; the buffer `out` held before goes back to the pool.
  Received receive(IqBlock& out, std::chrono::milliseconds timeout);

  void close_senders();   // every sender gone: the receiver sees `closed` once the queue is empty
  void close_receiver();  // the receiver gone: every later send is refused
  std::size_t queued();

 private:
  std::mutex m_;
  std::condition_variable ready_;
  std::vector<IqBlock> ring_;  // fixed size: a ring of `capacity` slots
  std::size_t head_ = 0, count_ = 0;
  std::size_t samples_ = 0, max_samples_;
  std::vector<std::vector<float>> pool_;
  bool senders_closed_ = false;
  bool receiver_closed_ = false;
};

// "skimmer: computer too slow, I/Q packets dropped" at most once per 10 s (exactly 10 s is not
// enough): true when a warning is due now, which then counts as the last one.
class DropWarningLimiter {
 public:
  bool due(std::chrono::steady_clock::time_point now);

 private:
  std::mutex m_;
  std::optional<std::chrono::steady_clock::time_point> last_;
};

}  // namespace zuv
