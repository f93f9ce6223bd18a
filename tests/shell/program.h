// The real program, started headless on a free port in its own temporary HOME.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace zuv::test {

class Program {
 public:
  Program();   // starts it and reads the page address from its first line
  ~Program();  // SIGKILL when still running; removes the HOME folder
  uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::string& token() const { return token_; }
  const std::string& first_line() const { return first_line_; }
  const std::filesystem::path& home() const { return home_; }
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
