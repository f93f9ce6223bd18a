#include "updater/ready_report.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>

namespace zuv::updater {
namespace {

int ready_fd = -1;
std::optional<InstallPaths> to_confirm;

}  // namespace

void take_ready_report() {
  const char* value = std::getenv(kReadyFdVariable);
  if (!value) return;
  const std::string_view text(value);
  int fd = -1;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), fd);
  ::unsetenv(kReadyFdVariable);
  struct stat st {};
  if (ec != std::errc() || end != text.data() + text.size() || fd < 3 || ::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode))
    return;
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  ready_fd = fd;
}

bool ready_report_awaited() { return ready_fd >= 0; }

void confirm_on_ready(const InstallPaths& paths) { to_confirm = paths; }

void report_ready() {
  if (ready_fd < 0) return;
  // The restarter kills this program when it dies before the word; from here on the program is
  // up and stays, whatever becomes of the restarter.
  (void)::prctl(PR_SET_PDEATHSIG, 0);
  if (to_confirm) confirm_install(*to_confirm);
  // A restarter that is gone must not end this program with SIGPIPE: the signal is held back
  // for this one write and taken off again if it came.
  sigset_t pipe_only, before;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_only, &before);
  const char up = '1';
  ssize_t n;
  do {
    n = ::write(ready_fd, &up, 1);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && errno == EPIPE) {
    const timespec none{0, 0};
    (void)::sigtimedwait(&pipe_only, nullptr, &none);
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ::close(ready_fd);
  ready_fd = -1;
}

}  // namespace zuv::updater
