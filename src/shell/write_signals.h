// The signals a failed write raises: SIGPIPE (the reader has gone) and SIGXFSZ (the file size limit
// of the process is reached). The program ignores both, so such a write fails with EPIPE or EFBIG
// ("File too large"), which every writer handles, instead of ending the program with a half-written
// temporary file behind. Programs it starts get the usual behaviour back: an ignored signal would
// stay ignored across exec.
#pragma once

#include <signal.h>

namespace zuv::shell {

// Before any thread starts.
void ignore_write_signals();

// The set of those signals, for a child's defaults (POSIX_SPAWN_SETSIGDEF).
sigset_t write_signals();

}  // namespace zuv::shell
