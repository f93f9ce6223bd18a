// Queues of texts between the tasks of one radio connection (commands, spots, paced texts).
// Senders are shared: the queue counts as closed for its receiver once the last copy of its
// sender is gone and every queued text has been taken, so texts queued before a disconnect are
// still passed on. When the receiver is gone, sending fails. Safe from any thread.
//
// A transmitter must never stay keyed behind a queue: a text that unkeys it goes ahead of every
// waiting text that does not, needs no room, and cancels a key of the same receiver that still
// waits (that key would otherwise reach the radio after the unkey and leave it transmitting).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace zuv {

// Wakes a waiting task. Rings are not counted: at most one is kept until someone waits.
// Safe to ring and to drop at any moment, also while its runtime is torn down: once the runtime's
// services stop, a ring does nothing and the tasks still waiting are dropped with the runtime.
class Bell {
 public:
  explicit Bell(boost::asio::any_io_executor ex);
  void ring();
  boost::asio::awaitable<void> wait();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// What a text does to the transmitter of receiver `trx`.
struct TextKeying {
  enum Kind : uint8_t { none, key, unkey } kind = none;
  std::string trx;
};

struct QueuedText {
  std::string text;
  TextKeying keying;
  // Kept alive until the text has been written or dropped: a sender can see whether its texts
  // are still on their way.
  std::shared_ptr<const void> hold;
};

class TextQueue {
 public:
  static constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();
  // `data_bell` rings whenever a text arrives or the senders go, `room_bell` whenever room is
  // made or the receiver goes; several queues may share a bell (a fresh one when null).
  TextQueue(boost::asio::any_io_executor ex, std::size_t capacity, std::shared_ptr<Bell> data_bell,
            std::shared_ptr<Bell> room_bell = nullptr);

  enum class Push { ok, full, closed };
  Push try_push(QueuedText& item);  // moves the item only on ok
  // Waits while the queue is full; false when the receiver is gone (the text is dropped).
  boost::asio::awaitable<bool> push(QueuedText item);
  // Whether a push of this kind would be taken now (the receiver is there and there is room).
  bool can_take(const TextKeying& keying);

  std::optional<QueuedText> try_pop();
  bool finished();  // all senders gone and nothing left
  bool receiver_gone();
  // Waits for the next text; absent once finished.
  boost::asio::awaitable<std::optional<QueuedText>> pop();
  // The keying of the text that would be popped next; absent while empty.
  std::optional<TextKeying> head_keying();

  void close_receiver();
  void close_senders();
  Bell& data_bell() { return *data_bell_; }

 private:
  std::size_t unkeys_waiting() const;  // they stand at the front

  std::mutex m_;
  std::deque<QueuedText> q_;
  std::size_t capacity_;
  bool senders_gone_ = false;
  bool receiver_gone_ = false;
  std::shared_ptr<Bell> data_bell_;
  std::shared_ptr<Bell> room_bell_;
};

// The sending side; copies share one registration, the last one to go closes the sending side.
class TextSender {
 public:
  explicit TextSender(std::shared_ptr<TextQueue> q);
  TextQueue& queue() const { return *core_->q; }

 private:
  struct Core {
    explicit Core(std::shared_ptr<TextQueue> queue) : q(std::move(queue)) {}
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;
    ~Core() { q->close_senders(); }
    std::shared_ptr<TextQueue> q;
  };
  std::shared_ptr<Core> core_;
};

// The one receiving side; when it goes, senders see the queue closed.
class TextReceiver {
 public:
  explicit TextReceiver(std::shared_ptr<TextQueue> q) : q_(std::move(q)) {}
  TextReceiver(TextReceiver&&) = default;
  TextReceiver& operator=(TextReceiver&&) = delete;
  ~TextReceiver() {
    if (q_) q_->close_receiver();
  }
  TextQueue& queue() const { return *q_; }

 private:
  std::shared_ptr<TextQueue> q_;
};

struct TextChannel {
  TextSender sender;
  TextReceiver receiver;
};
TextChannel make_text_channel(boost::asio::any_io_executor ex, std::size_t capacity,
                              std::shared_ptr<Bell> data_bell = nullptr, std::shared_ptr<Bell> room_bell = nullptr);

}  // namespace zuv
