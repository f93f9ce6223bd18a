// Starting the new program once this one has ended.
//
// A child of this process (forked, no shell, no program of its own) waits until this process has
// ended: it holds the reading end of a pipe whose writing end only this process holds, so its read
// returns at the moment this process's files are closed, whatever the exit path and with no
// process id that could be reused. It then starts the program at `program` with `args`, in a
// session of its own, with this process's environment, standard input, output and error, and no
// other open file but the pipe it reports through (the bridge's listening socket above all stays
// behind, so the new program can take the same port), and waits until the new program says it is up (ready_report.h). Should it not come up (the
// new file is no program, it ends at once for a missing library or a crash, or it stays silent for
// 30 s and is stopped), the child swaps the two folders back, so the previous version is installed
// again, says so on standard error and starts that one instead.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"

namespace zuv::updater {

// `installed`: the program folder (now holding the new version); `previous`: the folder that holds
// the previous version. Error: the system's text of a failed pipe or fork.
Status start_after_exit(const std::filesystem::path& program, const std::vector<std::string>& args,
                        const std::filesystem::path& installed, const std::filesystem::path& previous);

// This process's own command-line arguments, without the program name.
std::vector<std::string> own_arguments();

}  // namespace zuv::updater
