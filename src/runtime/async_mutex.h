// A mutual-exclusion lock for coroutines on the async runtime: waiting for it suspends the
// coroutine instead of blocking a thread, and waiters get the lock in the order they asked for it.
#pragma once

#include <deque>
#include <mutex>
#include <utility>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zuv {

class AsyncMutex {
 public:
  class Guard {
   public:
    Guard() = default;
    explicit Guard(AsyncMutex* m) : m_(m) {}
    Guard(Guard&& o) noexcept : m_(std::exchange(o.m_, nullptr)) {}
    Guard& operator=(Guard&& o) noexcept {
      if (this != &o) {
        release();
        m_ = std::exchange(o.m_, nullptr);
      }
      return *this;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { release(); }
    void release() {
      if (m_) std::exchange(m_, nullptr)->unlock();
    }

   private:
    AsyncMutex* m_ = nullptr;
  };

  // Completes (through the waiter's executor) once the lock is held by the caller.
  template <class Token>
  auto async_lock(Token&& token) {
    return boost::asio::async_initiate<Token, void()>(
        [this](auto handler) {
          std::unique_lock lk(m_);
          boost::asio::any_io_executor ex = boost::asio::get_associated_executor(handler);
          if (!locked_) {
            locked_ = true;
            lk.unlock();
            boost::asio::post(ex, [h = std::move(handler)]() mutable { std::move(h)(); });
            return;
          }
          waiters_.push_back(Waiter{std::move(ex), std::move(handler)});
        },
        token);
  }

  boost::asio::awaitable<Guard> lock() {
    co_await async_lock(boost::asio::use_awaitable);
    co_return Guard(this);
  }

  bool try_lock() {
    std::lock_guard lk(m_);
    if (locked_) return false;
    locked_ = true;
    return true;
  }

  // Hands the lock to the first waiter, or frees it.
  void unlock() {
    std::unique_lock lk(m_);
    if (waiters_.empty()) {
      locked_ = false;
      return;
    }
    Waiter next = std::move(waiters_.front());
    waiters_.pop_front();
    lk.unlock();
    boost::asio::post(next.executor, [h = std::move(next.handler)]() mutable { std::move(h)(); });
  }

 private:
  std::mutex m_;
  bool locked_ = false;
  struct Waiter {
    boost::asio::any_io_executor executor;  // where the waiter resumes
    boost::asio::any_completion_handler<void()> handler;
  };
  std::deque<Waiter> waiters_;
};

}  // namespace zuv
