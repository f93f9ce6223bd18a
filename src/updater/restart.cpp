#include "updater/restart.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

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

// The child's whole life. Between fork and exec only async-signal-safe calls: every text, path and
// argument list was made before the fork.
[[noreturn]] void wait_then_start(int wait_fd, const char* program, char* const argv[], const char* installed,
                                  const char* previous) {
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
  ::execve(program, argv, environ);
  say("zuv-rtty: the new version did not start; putting the previous version back\n");
  if (::renameat2(AT_FDCWD, previous, AT_FDCWD, installed, RENAME_EXCHANGE) == 0) ::execve(program, argv, environ);
  say("zuv-rtty: the previous version could not be started either\n");
  ::_exit(127);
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

Status start_after_exit(const std::filesystem::path& program, const std::vector<std::string>& args,
                        const std::filesystem::path& installed, const std::filesystem::path& previous) {
  std::vector<std::string> store;
  store.push_back(program.string());
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : store) argv.push_back(s.data());
  argv.push_back(nullptr);
  const std::string program_text = program.string(), installed_text = installed.string(),
                    previous_text = previous.string();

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
    wait_then_start(fds[0], program_text.c_str(), argv.data(), installed_text.c_str(), previous_text.c_str());
  }
  ::close(fds[0]);
  // fds[1] stays open, unshared (close-on-exec), until this process ends: that end is the signal.
  return {};
}

}  // namespace zuv::updater
