// The TCI radio simulator as a separate program for a test, and a radio link on a real async
// runtime with every event it emits recorded.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "tci/client.h"

namespace zuv::test {

class RadioSim {
 public:
  explicit RadioSim(std::vector<std::string> args = {});
  ~RadioSim();
  RadioSim(const RadioSim&) = delete;

  std::string url() const { return "ws://127.0.0.1:" + std::to_string(port_); }
  void control(const std::string& line);
  // Texts the simulator received from the program, in order.
  std::vector<std::string> received();
  bool wait_received(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(5));

 private:
  void pump();
  int pid_ = -1, in_fd_ = -1, out_fd_ = -1;
  uint16_t port_ = 0;
  std::mutex m_;
  std::vector<std::string> lines_;
  std::string partial_;
  std::thread reader_;
};

struct Event {
  std::string name;
  nlohmann::ordered_json payload;
  std::chrono::steady_clock::time_point at;
};

class Events {
 public:
  TciEventSink sink() {
    return [this](const std::string& name, const nlohmann::ordered_json& payload) {
      std::lock_guard l(m_);
      all_.push_back(Event{name, payload, std::chrono::steady_clock::now()});
    };
  }
  std::vector<Event> named(const std::string& name) {
    std::lock_guard l(m_);
    std::vector<Event> out;
    for (auto& e : all_)
      if (e.name == name) out.push_back(e);
    return out;
  }
  std::string text(const std::string& name) {
    std::string s;
    for (auto& e : named(name)) s += e.payload.get<std::string>();
    return s;
  }
  void clear() {
    std::lock_guard l(m_);
    all_.clear();
  }

 private:
  std::mutex m_;
  std::vector<Event> all_;
};

class Runtime {
 public:
  explicit Runtime(int threads = 2) : work_(io_.get_executor()) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  ~Runtime() {
    work_.reset();
    io_.stop();
    for (auto& t : threads_) t.join();
  }
  // Result types without a default value travel through the future inside an optional.
  template <class T>
  std::future<std::optional<T>> spawn_opt(boost::asio::awaitable<T> a) {
    return boost::asio::co_spawn(
        io_, [a = std::move(a)]() mutable -> boost::asio::awaitable<std::optional<T>> { co_return co_await std::move(a); },
        boost::asio::use_future);
  }
  template <class T>
  T run(boost::asio::awaitable<T> a) {
    return std::move(*spawn_opt(std::move(a)).get());
  }
  // A command still running: wait on it with `wait_for`, take its result with `get`.
  template <class T>
  struct Running {
    std::future<std::optional<T>> f;
    std::future_status wait_for(std::chrono::milliseconds d) { return f.wait_for(d); }
    T get() { return std::move(*f.get()); }
  };
  template <class T>
  Running<T> spawn(boost::asio::awaitable<T> a) {
    return Running<T>{spawn_opt(std::move(a))};
  }
  void run(boost::asio::awaitable<void> a) { boost::asio::co_spawn(io_, std::move(a), boost::asio::use_future).get(); }
  boost::asio::io_context::executor_type executor() { return io_.get_executor(); }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Connects the client to the simulator and waits until the radio has said "ready".
bool connect_ready(Runtime& rt, const std::shared_ptr<TciClient>& client, const RadioSim& sim);

}  // namespace zuv::test
