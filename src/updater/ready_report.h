// How a program that an update started tells the restarter waiting for it that it has come up
// (restart.h). The restarter hands it the writing end of a pipe, named by its descriptor number in
// the environment variable ZUV_RTTY_READY_FD; one byte through it means "up and serving its
// windows". A program that ends first, or stays silent for kReadyTimeLimit, has not come up, and the
// restarter puts the previous version back.
#pragma once

#include <chrono>

namespace zuv::updater {

inline constexpr const char* kReadyFdVariable = "ZUV_RTTY_READY_FD";
inline constexpr int kReadyFd = 3;  // where the restarter puts the pipe in the new program
inline constexpr std::chrono::seconds kReadyTimeLimit{30};

// At the very start, before any thread: takes the descriptor the variable names (only a pipe) and
// removes the variable, so nothing this program starts inherits either.
void take_ready_report();

// Once the program serves its windows: says so and closes the pipe. Nothing without a restarter.
void report_ready();

}  // namespace zuv::updater
