// The real program, started headless on a free port in its own temporary HOME.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zuv::test {

class Program {
 public:
  Program();   // starts it and reads the page address from its first line
  // The same, started through a wrapper command (for example a profiler), waiting up to
  // `start_ms` for the first line.
  Program(const std::vector<std::string>& wrapper, int start_ms);
  ~Program();  // SIGKILL when still running; removes the HOME folder
  uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::string& token() const { return token_; }
  const std::string& first_line() const { return first_line_; }
  const std::filesystem::path& home() const { return home_; }
  // What the program has written to its standard error (its log) so far.
  std::string log() const;
  // SIGTERM, then the exit code (-1 when it did not end within the timeout or died by a signal).
  int terminate_and_wait(int timeout_ms = 10000);

 private:
  std::filesystem::path home_;
  pid_t pid_ = -1;
  uint16_t port_ = 0;
  std::string token_;
  std::string first_line_;
};

}  // namespace zuv::test
