#include "tci/text_queue.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zuv {

namespace asio = boost::asio;

void Bell::ring() { ch_.try_send(boost::system::error_code{}); }

asio::awaitable<void> Bell::wait() {
  co_await ch_.async_receive(asio::as_tuple(asio::use_awaitable));
}

TextQueue::TextQueue(asio::any_io_executor ex, std::size_t capacity, std::shared_ptr<Bell> data_bell)
    : capacity_(capacity),
      data_bell_(data_bell ? std::move(data_bell) : std::make_shared<Bell>(ex)),
      room_bell_(ex) {}

TextQueue::Push TextQueue::try_push(std::string& text) {
  {
    std::lock_guard lock(m_);
    if (receiver_gone_) return Push::closed;
    if (q_.size() >= capacity_) return Push::full;
    q_.push_back(std::move(text));
  }
  data_bell_->ring();
  return Push::ok;
}

asio::awaitable<bool> TextQueue::push(std::string text) {
  for (;;) {
    switch (try_push(text)) {
      case Push::ok: {
        // Pass the wake-up on: another sender may be waiting for the room that is still left.
        bool room_left;
        {
          std::lock_guard lock(m_);
          room_left = q_.size() < capacity_ || receiver_gone_;
        }
        if (room_left) room_bell_.ring();
        co_return true;
      }
      case Push::closed:
        room_bell_.ring();
        co_return false;
      case Push::full:
        co_await room_bell_.wait();
        break;
    }
  }
}

std::optional<std::string> TextQueue::try_pop() {
  std::optional<std::string> out;
  {
    std::lock_guard lock(m_);
    if (q_.empty()) return std::nullopt;
    out = std::move(q_.front());
    q_.pop_front();
  }
  room_bell_.ring();
  return out;
}

bool TextQueue::finished() {
  std::lock_guard lock(m_);
  return senders_gone_ && q_.empty();
}

asio::awaitable<std::optional<std::string>> TextQueue::pop() {
  for (;;) {
    if (auto t = try_pop()) co_return t;
    if (finished()) co_return std::nullopt;
    co_await data_bell_->wait();
  }
}

void TextQueue::close_receiver() {
  {
    std::lock_guard lock(m_);
    receiver_gone_ = true;
    q_.clear();
  }
  room_bell_.ring();
}

void TextQueue::close_senders() {
  {
    std::lock_guard lock(m_);
    senders_gone_ = true;
  }
  data_bell_->ring();
}

TextSender::TextSender(std::shared_ptr<TextQueue> q) : core_(std::make_shared<Core>(std::move(q))) {}

TextChannel make_text_channel(asio::any_io_executor ex, std::size_t capacity, std::shared_ptr<Bell> data_bell) {
  auto q = std::make_shared<TextQueue>(ex, capacity, std::move(data_bell));
  return TextChannel{TextSender(q), TextReceiver(q)};
}

}  // namespace zuv
