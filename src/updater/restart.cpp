#include "updater/restart.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>

extern char** environ;

namespace zuv::updater {
namespace {

// Closes every descriptor from 3 up except `keep` (which is below 3 when the program was started
// without standard input, output or error).
void close_all_but(int keep) {
  if (keep < 3) {
    ::close_range(3, ~0u, 0);
    return;
  }
  if (keep > 3) ::close_range(3, static_cast<unsigned>(keep - 1), 0);
  ::close_range(static_cast<unsigned>(keep + 1), ~0u, 0);
}

void say(const char* text) {
  size_t n = std::strlen(text);
  while (n > 0) {
    const ssize_t w = ::write(2, text, n);
    if (w <= 0) return;
    text += w;
    n -= static_cast<size_t>(w);
  }
}

int64_t now_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1'000'000;
}

// Everything the trial needs, made before any fork: the forked restarter only makes system calls.
struct Launch {
  std::vector<std::string> store;  // the program, then its arguments
  std::vector<char*> argv;
  std::string ready_entry;
  std::vector<char*> ready_envp;   // this environment, and the pipe the program reports through
  int64_t limit_ms = 0;
  InstallPaths paths;

  explicit Launch(const RestartPlan& plan) : paths(plan.paths) {
    store.push_back(paths.program);
    store.insert(store.end(), plan.args.begin(), plan.args.end());
    for (auto& s : store) argv.push_back(s.data());
    argv.push_back(nullptr);
    ready_entry = std::string(kReadyFdVariable) + "=" + std::to_string(kReadyFd);
    const std::string ready_prefix = std::string(kReadyFdVariable) + "=";
    for (char** e = environ; *e; ++e)
      if (std::string_view(*e).substr(0, ready_prefix.size()) != ready_prefix) ready_envp.push_back(*e);
    ready_envp.push_back(ready_entry.data());
    ready_envp.push_back(nullptr);
    limit_ms = plan.ready_limit.count();
  }
  Launch(const Launch&) = delete;
};

// Starts the program and waits for its word that it is up (ready_report.h): true when the word
// came; false when the program could not be started, ended first, or stayed silent past the time
// limit (it is stopped then, so the folders can be exchanged back under nothing that runs). The
// program dies with the caller until it has said the word.
bool started_and_up(const Launch& launch) {
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) return false;
  const pid_t self = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(ready[0]);
    ::close(ready[1]);
    return false;
  }
  if (pid == 0) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != self) ::_exit(127);
    // The pipe's writing end as the descriptor the environment names, nothing else beyond 0-2.
    if (ready[1] == kReadyFd) ::fcntl(kReadyFd, F_SETFD, 0);
    else ::dup2(ready[1], kReadyFd);
    ::close_range(kReadyFd + 1, ~0u, 0);
    ::execve(launch.argv[0], launch.argv.data(), launch.ready_envp.data());
    ::_exit(127);
  }
  ::close(ready[1]);
  const int64_t deadline = now_ms() + launch.limit_ms;
  bool up = false;
  for (;;) {
    const int64_t left = deadline - now_ms();
    if (left <= 0) break;
    pollfd p{ready[0], POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    char byte;
    const ssize_t n = ::read(ready[0], &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    up = n == 1;  // 0: it ended, or closed the pipe, without the word
    break;
  }
  ::close(ready[0]);
  if (up) return true;
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return false;
}

// The trial and what follows it. Only system calls: this may run in a child forked from a
// program with threads.
[[noreturn]] void try_then_fall_back(const Launch& launch) {
  // Once the new program has said it is up, it goes on by itself and this process ends.
  if (started_and_up(launch)) {
    confirm_install(launch.paths);
    ::_exit(0);
  }
  say("zuv-rtty: the new version did not start; putting the previous version back\n");
  // Nothing to put back when the installation was settled meanwhile: the installed version starts.
  (void)put_previous_back(launch.paths);
  char* const* argv = launch.argv.data();
  ::execve(argv[0], argv, environ);
  say("zuv-rtty: the previous version could not be started either\n");
  ::_exit(127);
}

// The restarter's whole life.
[[noreturn]] void wait_then_start(int wait_fd, const Launch& launch) {
  ::setsid();
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  close_all_but(wait_fd);

  char byte;
  for (;;) {
    const ssize_t r = ::read(wait_fd, &byte, 1);
    if (r == 0 || (r < 0 && errno != EINTR)) break;  // end of file: the old program has ended
  }
  ::close(wait_fd);
  try_then_fall_back(launch);
}

}  // namespace

std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all(std::istreambuf_iterator<char>(in), {});
  std::vector<std::string> args;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  if (!args.empty()) args.erase(args.begin());
  return args;
}

Result<pid_t> start_after_exit(const RestartPlan& plan) {
  const Launch launch(plan);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(std::strerror(errno));
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int err = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    return fail(std::strerror(err));
  }
  if (pid == 0) {
    ::close(fds[1]);
    wait_then_start(fds[0], launch);
  }
  ::close(fds[0]);
  // fds[1] stays open, unshared (close-on-exec), until this process ends: that end is the signal.
  return pid;
}

void try_unconfirmed_version(const RestartPlan& plan) {
  const Launch launch(plan);
  try_then_fall_back(launch);
}

}  // namespace zuv::updater
