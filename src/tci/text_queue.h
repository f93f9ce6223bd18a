// Queues of texts between the tasks of one radio connection (commands, spots, paced texts).
// Senders are shared: the queue counts as closed for its receiver once the last copy of its
// sender is gone and every queued text has been taken, so texts queued before a disconnect are
// still passed on. When the receiver is gone, sending fails. Safe from any thread.
#pragma once

#include <cstddef>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>

namespace zuv {

// Wakes a waiting task. Rings are not counted: at most one is kept until someone waits.
class Bell {
 public:
  explicit Bell(boost::asio::any_io_executor ex) : ch_(std::move(ex), 1) {}
  void ring();
  boost::asio::awaitable<void> wait();

 private:
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> ch_;
};

class TextQueue {
 public:
  static constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();
  // `data_bell` rings whenever a text arrives or the senders go; several queues may share it.
  TextQueue(boost::asio::any_io_executor ex, std::size_t capacity, std::shared_ptr<Bell> data_bell);

  enum class Push { ok, full, closed };
  Push try_push(std::string& text);  // moves the text only on ok
  // Waits while the queue is full; false when the receiver is gone (the text is dropped).
  boost::asio::awaitable<bool> push(std::string text);

  std::optional<std::string> try_pop();
  bool finished();  // all senders gone and nothing left
  // Waits for the next text; absent once finished.
  boost::asio::awaitable<std::optional<std::string>> pop();

  void close_receiver();
  void close_senders();
  Bell& data_bell() { return *data_bell_; }

 private:
  std::mutex m_;
  std::deque<std::string> q_;
  std::size_t capacity_;
  bool senders_gone_ = false;
  bool receiver_gone_ = false;
  std::shared_ptr<Bell> data_bell_;
  Bell room_bell_;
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
                              std::shared_ptr<Bell> data_bell = nullptr);

}  // namespace zuv
