// A radio link on a real async runtime (two worker threads), with every event it emits recorded.
#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tci/client.h"

namespace zuv::test {

// Records the events a client emits and runs coroutines on background threads, so that a plain
// test body can block on asynchronous code. The callback from the log is handed to a client, and
// runtime threads append through it while the test thread reads copies or polls under the same
// mutex. Coroutines are started on the shared io_context and come back as futures. The log has to
// outlive the threads that may still emit into it.
struct Event {
  std::string name;
  nlohmann::ordered_json payload;
  std::chrono::steady_clock::time_point at;
};

class EventLog {
 public:
  // The callback keeps a bare pointer to this log, so the log must not move or die while a client
  // holds it.
  TciEventSink sink() {
    return [this](const std::string& name, const nlohmann::ordered_json& payload) {
      std::lock_guard l(m_);
      events_.push_back(Event{name, payload, std::chrono::steady_clock::now()});
    };
  }
  std::vector<Event> named(const std::string& name) {
    std::lock_guard l(m_);
    std::vector<Event> out;
    for (auto& e : events_)
      if (e.name == name) out.push_back(e);
    return out;
  }
  std::vector<Event> all() {
    std::lock_guard l(m_);
    return events_;
  }
  void clear() {
    std::lock_guard l(m_);
    events_.clear();
  }
  // Scans from the oldest event on every pass, so one recorded before the call also matches;
  // clear() first to wait for a new one. The predicate runs with the mutex held and must not call
  // back into this log.
  bool wait(const std::function<bool(const Event&)>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      {
        std::lock_guard l(m_);
        for (auto& e : events_)
          if (pred(e)) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

 private:
  std::mutex m_;
  std::vector<Event> events_;
};

class Runtime {
 public:
  explicit Runtime(int threads = 2) : work_(io_.get_executor()) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  ~Runtime() {
    // Dropping the guard alone would let run() finish pending work first; stop() makes the threads
    // return without it. Joining here keeps io_ alive until no thread uses it.
    work_.reset();
    io_.stop();
    for (auto& t : threads_) t.join();
  }
  boost::asio::io_context& io() { return io_; }
  // Runs one coroutine on the runtime and waits for its result.
  // Starts one coroutine on the runtime; its result arrives through the future.
  template <class T>
  std::future<std::optional<T>> spawn(boost::asio::awaitable<T> a) {
    // Asio needs a default-constructible result to pass along with an exception; the optional
    // provides one for a T that has none.
    return boost::asio::co_spawn(
        io_,
        [a = std::move(a)]() mutable -> boost::asio::awaitable<std::optional<T>> { co_return co_await std::move(a); },
        boost::asio::use_future);
  }
  template <class T>
  T run(boost::asio::awaitable<T> a) {
    return std::move(*spawn(std::move(a)).get());
  }
  void run(boost::asio::awaitable<void> a) { boost::asio::co_spawn(io_, std::move(a), boost::asio::use_future).get(); }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

inline bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // A last check catches a condition that came true during the final sleep, and gives a zero
  // timeout one try.
  return pred();
}

inline std::string kind_of(const nlohmann::ordered_json& status) { return status.value("kind", ""); }

}  // namespace zuv::test
