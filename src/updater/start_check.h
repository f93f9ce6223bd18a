// At every start: an installation that an update left unconfirmed (the restarter was killed, the
// machine went down, the new version hung) is settled before the program does anything else.
// - Started by the restarter (it waits for the word): the program confirms when it is up.
// - The previous version started by hand from ".F.previous": it goes back into F and runs.
// - The unconfirmed new version started by hand from F: it is tried as the restarter tries it;
//   once up it is confirmed, else the previous version goes back and starts in its place.
// A program that was not installed from a package, or whose installation is confirmed, goes on.
#pragma once

#include <chrono>

#include "updater/ready_report.h"

namespace zuv::updater {

// Before any thread exists, after take_ready_report. May end this process or replace it.
void check_installation_at_start(int argc, char** argv, std::chrono::milliseconds ready_limit = kReadyTimeLimit);

}  // namespace zuv::updater
