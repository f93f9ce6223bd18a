#include "tci/text_queue.h"

#include <algorithm>
#include <vector>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zuv {

namespace asio = boost::asio;

// A bell keeps its waiting tasks itself instead of in an Asio service: a service that is shut
// down may still be rung by a task's destructor while the runtime tears down, and its channels
// then touch state that is gone. `dead` turns every later ring into nothing.
struct Bell::State {
  struct Waiter {
    uint64_t id;
    asio::any_completion_handler<void()> handler;
    asio::any_io_executor work;  // keeps the runtime from running out of work while we wait
  };
  std::mutex m;
  bool rung = false;
  bool dead = false;
  uint64_t next_id = 0;
  std::deque<Waiter> waiters;

  // With the lock held: resumes one waiter on its own executor (a strand stays a strand), never
  // inline.
  static void resume(Waiter w) {
    asio::post(w.work, [h = std::move(w.handler)]() mutable { std::move(h)(); });
  }
  void cancel(uint64_t id) {
    std::lock_guard lock(m);
    if (dead) return;
    auto it = std::find_if(waiters.begin(), waiters.end(), [&](const Waiter& w) { return w.id == id; });
    if (it == waiters.end()) return;
    Waiter w = std::move(*it);
    waiters.erase(it);
    resume(std::move(w));  // wakes with nothing: the task sees its cancellation at its next wait
  }
};

namespace {

// Per runtime: the bells made on it. Services stop in the reverse order of their creation, and
// this one is always made after the runtime's scheduler, so it stops first: every bell goes dead
// and its waiting tasks are dropped before any task's destructor can ring one.
class BellService : public asio::execution_context::service {
 public:
  static inline asio::execution_context::id id;
  explicit BellService(asio::execution_context& ctx) : service(ctx) {}

  void add(const std::shared_ptr<Bell::State>& s) {
    std::lock_guard lock(m_);
    if (stopped_) {
      s->dead = true;
      return;
    }
    if (bells_.size() >= 2 * live_hint_ + 16) {
      std::erase_if(bells_, [](const std::weak_ptr<Bell::State>& w) { return w.expired(); });
      live_hint_ = bells_.size();
    }
    bells_.push_back(s);
  }

 private:
  void shutdown() override {
    std::vector<std::shared_ptr<Bell::State>> live;
    {
      std::lock_guard lock(m_);
      stopped_ = true;
      for (auto& w : bells_)
        if (auto s = w.lock()) live.push_back(std::move(s));
      bells_.clear();
    }
    std::vector<Bell::State::Waiter> dropped;
    for (auto& s : live) {
      std::lock_guard lock(s->m);
      s->dead = true;
      for (auto& w : s->waiters) dropped.push_back(std::move(w));
      s->waiters.clear();
    }
    // Destroying a waiter destroys its task, whose destructors may ring bells: all are dead now.
    dropped.clear();
  }

  std::mutex m_;
  std::vector<std::weak_ptr<Bell::State>> bells_;
  std::size_t live_hint_ = 0;
  bool stopped_ = false;
};

}  // namespace

Bell::Bell(asio::any_io_executor ex) : state_(std::make_shared<State>()) {
  asio::use_service<BellService>(asio::query(ex, asio::execution::context)).add(state_);
}

void Bell::ring() {
  std::lock_guard lock(state_->m);
  if (state_->dead) return;
  if (state_->waiters.empty()) {
    state_->rung = true;
    return;
  }
  State::Waiter w = std::move(state_->waiters.front());
  state_->waiters.pop_front();
  state_->resume(std::move(w));
}

asio::awaitable<void> Bell::wait() {
  // Named first: this compiler mishandles non-trivial temporaries inside co_await.
  auto initiate = [state = state_](auto handler) {
    auto slot = asio::get_associated_cancellation_slot(handler);
    std::lock_guard lock(state->m);
    auto work = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
    State::Waiter w{state->next_id++, std::move(handler), std::move(work)};
    if (state->rung && !state->dead) {
      state->rung = false;
      State::resume(std::move(w));
      return;
    }
    const uint64_t id = w.id;
    state->waiters.push_back(std::move(w));
    if (slot.is_connected()) {
      std::weak_ptr<State> weak = state;
      slot.assign([weak, id](asio::cancellation_type) {
        if (auto s = weak.lock()) s->cancel(id);
      });
    }
  };
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(initiate, asio::use_awaitable);
}

TextQueue::TextQueue(asio::any_io_executor ex, std::size_t capacity, std::shared_ptr<Bell> data_bell,
                     std::shared_ptr<Bell> room_bell)
    : capacity_(capacity),
      data_bell_(data_bell ? std::move(data_bell) : std::make_shared<Bell>(ex)),
      room_bell_(room_bell ? std::move(room_bell) : std::make_shared<Bell>(ex)) {}

std::size_t TextQueue::unkeys_waiting() const {
  std::size_t n = 0;
  while (n < q_.size() && q_[n].keying.kind == TextKeying::unkey) ++n;
  return n;
}

TextQueue::Push TextQueue::try_push(QueuedText& item) {
  {
    std::lock_guard lock(m_);
    if (receiver_gone_) return Push::closed;
    if (item.keying.kind == TextKeying::unkey) {
      // Bounded all the same: at most `capacity` unkeys may stand beyond the queue's capacity.
      const std::size_t front = unkeys_waiting();
      if (front >= capacity_) return Push::full;
      std::erase_if(q_, [&](const QueuedText& t) {
        return t.keying.kind == TextKeying::key && t.keying.trx == item.keying.trx;
      });
      q_.insert(q_.begin() + static_cast<std::ptrdiff_t>(unkeys_waiting()), std::move(item));
    } else {
      if (q_.size() >= capacity_) return Push::full;
      q_.push_back(std::move(item));
    }
  }
  data_bell_->ring();
  return Push::ok;
}

bool TextQueue::can_take(const TextKeying& keying) {
  std::lock_guard lock(m_);
  if (receiver_gone_) return false;
  if (keying.kind == TextKeying::unkey) return unkeys_waiting() < capacity_;
  return q_.size() < capacity_;
}

asio::awaitable<bool> TextQueue::push(QueuedText item) {
  for (;;) {
    switch (try_push(item)) {
      case Push::ok: {
        // Pass the wake-up on: another sender may be waiting for the room that is still left.
        bool room_left;
        {
          std::lock_guard lock(m_);
          room_left = q_.size() < capacity_ || receiver_gone_;
        }
        if (room_left) room_bell_->ring();
        co_return true;
      }
      case Push::closed:
        room_bell_->ring();
        co_return false;
      case Push::full:
        co_await room_bell_->wait();
        break;
    }
  }
}

std::optional<QueuedText> TextQueue::try_pop() {
  std::optional<QueuedText> out;
  {
    std::lock_guard lock(m_);
    if (q_.empty()) return std::nullopt;
    out = std::move(q_.front());
    q_.pop_front();
  }
  room_bell_->ring();
  return out;
}

std::optional<TextKeying> TextQueue::head_keying() {
  std::lock_guard lock(m_);
  if (q_.empty()) return std::nullopt;
  return q_.front().keying;
}

bool TextQueue::finished() {
  std::lock_guard lock(m_);
  return senders_gone_ && q_.empty();
}

bool TextQueue::receiver_gone() {
  std::lock_guard lock(m_);
  return receiver_gone_;
}

asio::awaitable<std::optional<QueuedText>> TextQueue::pop() {
  for (;;) {
    if (auto t = try_pop()) co_return t;
    if (finished()) co_return std::nullopt;
    co_await data_bell_->wait();
  }
}

void TextQueue::close_receiver() {
  std::deque<QueuedText> dropped;
  {
    std::lock_guard lock(m_);
    receiver_gone_ = true;
    dropped.swap(q_);
  }
  room_bell_->ring();
}

void TextQueue::close_senders() {
  {
    std::lock_guard lock(m_);
    senders_gone_ = true;
  }
  data_bell_->ring();
}

TextSender::TextSender(std::shared_ptr<TextQueue> q) : core_(std::make_shared<Core>(std::move(q))) {}

TextChannel make_text_channel(asio::any_io_executor ex, std::size_t capacity, std::shared_ptr<Bell> data_bell,
                              std::shared_ptr<Bell> room_bell) {
  auto q = std::make_shared<TextQueue>(ex, capacity, std::move(data_bell), std::move(room_bell));
  return TextChannel{TextSender(q), TextReceiver(q)};
}

}  // namespace zuv
