// A private X server (Xvfb) for one test process, so tests that grab keys or open windows never
// meet another test's windows or grabs on a shared display.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace zuv::testing {

inline bool program_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string p = path;
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    const std::string candidate = p.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

class PrivateDisplay {
 public:
  // Starts Xvfb on a free display and points DISPLAY at it. ok() is false when Xvfb is missing.
  explicit PrivateDisplay(const std::string& geometry = "1920x1200x24") {
    if (!program_on_path("Xvfb")) return;
    int fds[2];
    if (pipe(fds) != 0) return;
    std::string geo = geometry;
    char* argv[] = {const_cast<char*>("Xvfb"), const_cast<char*>("-displayfd"), const_cast<char*>("3"),
                    const_cast<char*>("-screen"), const_cast<char*>("0"), geo.data(),
                    const_cast<char*>("-nolisten"), const_cast<char*>("tcp"), nullptr};
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      // The server ends with this process however it ends (_Exit, a crash, a kill): a test that
      // never reaches the destructor leaves no server behind.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(1);
      close(fds[0]);
      dup2(fds[1], 3);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execvp("Xvfb", argv);
      _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
      close(fds[0]);
      return;
    }
    std::string number;
    char ch;
    while (read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
    close(fds[0]);
    if (number.empty()) return;
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("XDG_SESSION_TYPE");
  }
  ~PrivateDisplay() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  bool ok() const { return !display_.empty(); }
  const std::string& name() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// Runs xdotool with these arguments on DISPLAY and waits for it; true on exit status 0.
inline bool xdotool(const std::string& args) {
  const std::string cmd = "xdotool " + args + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

}  // namespace zuv::testing
