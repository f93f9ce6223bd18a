// The real program, started headless on a free port in its own temporary HOME.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace zuv::test {

struct ProgramOptions {
  std::vector<std::string> wrapper;  // a command that starts the program (for example a profiler)
  int start_ms = 10000;              // how long to wait for the first line
  std::vector<std::string> env;      // further "NAME=value" entries of its environment
  bool stderr_reader_gone = false;   // standard error a pipe whose reader has already closed it
  // Runs before the start with the HOME folder (its application data folder already holds sites.json).
  std::function<void(const std::filesystem::path& home)> prepare;
  std::string program;               // another build of the program (empty: this build's)
};

class Program {
 public:
  Program();   // starts it and reads the page address from its first line
  // The same, started through a wrapper command (for example a profiler), waiting up to
  // `start_ms` for the first line.
  Program(const std::vector<std::string>& wrapper, int start_ms);
  explicit Program(const ProgramOptions& options);
  ~Program();  // SIGKILL when still running; removes the HOME folder
  uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::string& token() const { return token_; }
  const std::string& first_line() const { return first_line_; }
  const std::filesystem::path& home() const { return home_; }
  // What the program has written to its standard error (its log) so far (nothing when its standard
  // error is a pipe without a reader).
  std::string log() const;
  // Caps the program's address space (RLIMIT_AS) at what it has now plus `extra_bytes`, so that a
  // test of a limit fails, instead of taking the machine's memory, when the limit does not hold.
  bool limit_memory(size_t extra_bytes);
  // The program's resident memory now (VmRSS) and at its peak so far (VmHWM), in bytes.
  size_t resident_bytes() const;
  size_t peak_resident_bytes() const;
  // The program's CPU time so far, user and system, in seconds.
  double cpu_seconds() const;
  // SIGTERM, then the exit code (-1 when it did not end within the timeout or died by a signal).
  int terminate_and_wait(int timeout_ms = 10000);
  // The signal that ended the program, when one did (0 while it runs or after a normal exit).
  int killed_by();

 private:
  std::filesystem::path home_;
  pid_t pid_ = -1;
  uint16_t port_ = 0;
  int killed_by_ = 0;
  std::string token_;
  std::string first_line_;
};

}  // namespace zuv::test
