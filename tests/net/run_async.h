// Runs a coroutine on a small real async runtime and waits for its result.
#pragma once

#include <future>
#include <thread>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

namespace zuv::test {

class AsyncRunner {
 public:
  // The work guard keeps io_.run() from returning while nothing is queued, so the threads last
  // between calls.
  explicit AsyncRunner(int threads = 2) : work_(io_.get_executor()) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  // The join must follow stop(), which makes run() return; destroying a joinable thread would end
  // the process.
  ~AsyncRunner() {
    work_.reset();
    io_.stop();
    for (auto& t : threads_) t.join();
  }
  // Blocks until the coroutine ends and rethrows its exception, so call it from outside these
  // threads.
  template <class T>
  T run(boost::asio::awaitable<T> a) {
    auto f = boost::asio::co_spawn(io_, std::move(a), boost::asio::use_future);
    return f.get();
  }
  boost::asio::io_context& io() { return io_; }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

}  // namespace zuv::test
