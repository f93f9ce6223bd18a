// Collects the program's log records during a test.
#pragma once

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zuv::test {

// Puts a logger of its own in place of spdlog's default one while it lives, and gives the earlier
// one back when destroyed. Messages logged through the default logger land in the sink as strings,
// where count looks for a substring.
class LogCapture {
 public:
  LogCapture() {
    sink_ = std::make_shared<Sink>();
    auto logger = std::make_shared<spdlog::logger>("test", sink_);
    logger->set_level(spdlog::level::trace);
    previous_ = spdlog::default_logger();
    spdlog::set_default_logger(logger);
  }
  ~LogCapture() { spdlog::set_default_logger(previous_); }
  std::size_t count(const std::string& needle) {
    std::lock_guard l(sink_->lines_lock);
    std::size_t n = 0;
    for (auto& s : sink_->lines)
      if (s.find(needle) != std::string::npos) ++n;
    return n;
  }

 private:
  struct Sink : spdlog::sinks::base_sink<std::mutex> {
    std::mutex lines_lock;
    std::vector<std::string> lines;
    void sink_it_(const spdlog::details::log_msg& msg) override {
      // base_sink's own mutex covers only the logging side; count reads the vector from outside
      // it, hence this second lock.
      std::lock_guard l(lines_lock);
      lines.emplace_back(msg.payload.data(), msg.payload.size());
    }
    void flush_() override {}
  };
  std::shared_ptr<Sink> sink_;
  std::shared_ptr<spdlog::logger> previous_;
};

}  // namespace zuv::test
