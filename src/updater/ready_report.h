// How a program that an update started tells the restarter waiting for it that it has come up
// (restart.h). The restarter hands it the writing end of a pipe, named by its descriptor number in
// the environment variable ZUV_RTTY_READY_FD; one byte through it means "up and serving its
// windows". A program that ends first, or stays silent for kReadyTimeLimit, has not come up, and the
// restarter puts the previous version back.
#pragma once

#include <chrono>

#include "updater/unconfirmed.h"

namespace zuv::updater {

inline constexpr const char* kReadyFdVariable = "ZUV_RTTY_READY_FD";
inline constexpr int kReadyFd = 3;  // where the restarter puts the pipe in the new program
inline constexpr std::chrono::milliseconds kReadyTimeLimit{30000};

// At the very start, before any thread: takes the descriptor the variable names (only a pipe, and
// never standard input, output or error) and removes the variable, so nothing this program starts
// inherits either.
void take_ready_report();

// Whether a restarter waits for this program's word.
bool ready_report_awaited();

// The installation this program confirms when it says the word (an update's new version).
void confirm_on_ready(const InstallPaths& paths);

// Once the program serves its windows: confirms the installation, says so and closes the pipe; from
// then on the program no longer ends with the restarter. Nothing without a restarter.
void report_ready();

}  // namespace zuv::updater
