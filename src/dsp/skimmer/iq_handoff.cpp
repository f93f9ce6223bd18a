/*
 * Passes sample blocks between threads through a ring guarded by one mutex, limited both in blocks
 * and in samples. Buffers circulate: a sender takes one from the pool, the ring carries it, and
 * the receiver's next call brings it back. The sample count is in single floats, so an I/Q pair
 * counts as two.
 */
#include "dsp/skimmer/iq_handoff.h"

namespace zuv {

IqHandoff::IqHandoff(std::size_t capacity, std::size_t max_samples) : ring_(capacity), max_samples_(max_samples) {}

IqHandoff::Sent IqHandoff::try_send(uint32_t rate, uint64_t centre_hz, std::span<const float> samples) {
  std::vector<float> buffer;
  {
    std::lock_guard hold(m_);
    if (receiver_closed_) return Sent::closed;
    // `samples_` does not exceed `max_samples_`, so the subtraction cannot wrap, as adding a huge
    // size could.
    if (count_ >= ring_.size() || samples.size() > max_samples_ - samples_) return Sent::full;
    if (!pool_.empty()) {
      buffer = std::move(pool_.back());
      pool_.pop_back();
    }
  }
  // The copy runs outside the lock; the receiver is never kept waiting by it.
  buffer.assign(samples.begin(), samples.end());
  {
    std::lock_guard hold(m_);
    // Both tests are repeated because other senders or a close may have come in during the copy.
    if (receiver_closed_) return Sent::closed;
    if (count_ >= ring_.size() || samples.size() > max_samples_ - samples_) {
      if (buffer.capacity() <= kIqPooledSamples) pool_.push_back(std::move(buffer));
      return Sent::full;
    }
    // With 256 slots, head 250 and 10 blocks waiting, the next slot is 260 % 256 = 4.
    IqBlock& slot = ring_[(head_ + count_) % ring_.size()];
    slot.samples = std::move(buffer);
    slot.centre_hz = centre_hz;
    slot.rate = rate;
    ++count_;
    samples_ += samples.size();
  }
  ready_.notify_one();
  return Sent::ok;
}

IqHandoff::Received IqHandoff::receive(IqBlock& out, std::chrono::milliseconds timeout) {
  std::unique_lock hold(m_);
  if (!ready_.wait_for(hold, timeout, [&] { return count_ > 0 || senders_closed_; })) return Received::timeout;
  // Reached with an empty queue only after the senders closed; blocks still waiting are delivered
  // first.
  if (count_ == 0) return Received::closed;
  IqBlock& slot = ring_[head_];
  // The caller's previous buffer goes back to the pool for the senders.
  if (out.samples.capacity() > 0 && out.samples.capacity() <= kIqPooledSamples && pool_.size() < ring_.size() + 2)
    pool_.push_back(std::move(out.samples));
  out.samples = std::move(slot.samples);
  // The size is taken from `out`, since the slot's vector has just been moved from.
  samples_ -= out.samples.size();
  out.centre_hz = slot.centre_hz;
  out.rate = slot.rate;
  head_ = (head_ + 1) % ring_.size();
  --count_;
  return Received::block;
}

void IqHandoff::close_senders() {
  {
    std::lock_guard hold(m_);
    senders_closed_ = true;
  }
  ready_.notify_all();
}

void IqHandoff::close_receiver() {
  std::lock_guard hold(m_);
  receiver_closed_ = true;
  // Frees the buffers but keeps the slots, so the ring size stays usable as a divisor.
  for (IqBlock& slot : ring_) slot.samples = {};
  count_ = 0;
  samples_ = 0;
}

std::size_t IqHandoff::queued() {
  std::lock_guard hold(m_);
  return count_;
}

bool DropWarningLimiter::due(std::chrono::steady_clock::time_point now) {
  std::lock_guard hold(m_);
  // The first call is due at once. A refused call leaves `last_` alone, so steady drops cannot
  // postpone the next warning.
  if (last_ && now - *last_ <= std::chrono::seconds(10)) return false;
  last_ = now;
  return true;
}

}  // namespace zuv
