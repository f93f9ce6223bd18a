// Runs the TCI radio simulator as a separate program for a test: start it, read its event lines,
// give it control lines, stop it.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zuv::test {

std::string sim_path();

// Also runs the other simulators that follow the same conventions (`--port 0 --exit-on-eof`, a
// first line "listening <port>", "rx <ms> <text>" lines), given their program.
class SimProcess {
 public:
  explicit SimProcess(std::vector<std::string> args = {}, std::string program = sim_path());
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;

  uint16_t port() const { return port_; }
  int pid() const { return pid_; }
  std::string url() const { return "ws://127.0.0.1:" + std::to_string(port_); }
  void control(const std::string& line);
  // The first line (from the start) that `pred` accepts, waiting up to `timeout`.
  std::optional<std::string> wait_line(const std::function<bool(const std::string&)>& pred,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(5));
  std::optional<std::string> wait_prefix(const std::string& prefix,
                                         std::chrono::milliseconds timeout = std::chrono::seconds(5));
  std::vector<std::string> lines();
  // Received texts ("rx <ms> <text>") as (ms, text).
  std::vector<std::pair<double, std::string>> received();
  std::string state();  // the simulator's "state" line
  void clear();         // forget the lines read so far
  bool running();

 private:
  void pump();
  int pid_ = -1;
  int in_fd_ = -1;
  int out_fd_ = -1;
  uint16_t port_ = 0;
  std::mutex m_;
  std::vector<std::string> lines_;
  std::string partial_;
  std::thread reader_;
  bool eof_ = false;
};

}  // namespace zuv::test
