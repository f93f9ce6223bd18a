/*
 * Ignores the signals of failed writes process-wide and names the same two for children, so both
 * lists must match.
 */
#include "shell/write_signals.h"

namespace zuv::shell {

sigset_t write_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  sigaddset(&set, SIGXFSZ);
  return set;
}

void ignore_write_signals() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, nullptr);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace zuv::shell
