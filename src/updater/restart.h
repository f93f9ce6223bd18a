// Starting the new program once this one has ended, and keeping the installation undoable until
// the new program has said that it is up.
//
// A child of this process (forked, no shell, no program of its own: the restarter) waits until this
// process has ended: it holds the reading end of a pipe whose writing end only this process holds,
// so its read returns at the moment this process's files are closed, whatever the exit path and
// with no process id that could be reused. It then starts the program with the same arguments, in a
// session of its own, with this process's environment, standard input, output and error, and no
// other open file but the pipe it reports through (the bridge's listening socket above all stays
// behind, so the new program can take the same port), and waits until the new program says it is
// up (ready_report.h). The new program is bound to the restarter's life (it is killed when the
// restarter dies before the word came), so no program of an update outlives it unconfirmed. Once
// the word has come, the installation is confirmed (unconfirmed.h) and the restarter ends. Should
// the program not come up (the new file is no program, it ends at once for a missing library or a
// crash, or it stays silent for the time limit and is stopped), the restarter puts the previous
// version back, says so on standard error and starts that one instead.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/result.h"
#include "updater/ready_report.h"
#include "updater/unconfirmed.h"

namespace zuv::updater {

struct RestartPlan {
  InstallPaths paths;              // the program started is paths.program
  std::vector<std::string> args;   // its arguments, without the program name
  std::chrono::milliseconds ready_limit = kReadyTimeLimit;
};

// Forks the restarter; answers its process id. Error: the system's text of a failed pipe or fork.
Result<pid_t> start_after_exit(const RestartPlan& plan);

// The same trial for an installation found unconfirmed at a start by hand: this process (before
// any thread exists) becomes the restarter of its own program. Ends this process once the program
// is up; on failure the previous version is put back and replaces this process.
[[noreturn]] void try_unconfirmed_version(const RestartPlan& plan);

// This process's own command-line arguments, without the program name.
std::vector<std::string> own_arguments();

}  // namespace zuv::updater
