// The async runtime: one io_context run by a few worker threads for coroutines and sockets, and a
// thread pool for blocking work (file parsing, font enumeration). Lives for the whole process.
#pragma once

#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

namespace zuv::shell {

class Runtime {
 public:
  explicit Runtime(unsigned workers = 0, unsigned blocking_threads = 4);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::io_context& io() { return io_; }
  boost::asio::io_context::executor_type executor() { return io_.get_executor(); }
  boost::asio::thread_pool& blocking() { return blocking_; }

  // Stops the workers and joins them (tests; the program never stops its runtime).
  void stop();

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
  boost::asio::thread_pool blocking_;
  std::vector<std::thread> workers_;
};

}  // namespace zuv::shell
