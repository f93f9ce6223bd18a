// The grab thread: its own X connection, the grabs on the root window, woken by an eventfd.
#pragma once

#include <cstdint>

namespace zuv::fkeys {

// Body of the grab thread; wake_fd is the eventfd that fkeys_request_reload writes to.
void grab_thread_main(int wake_fd);

// For tests and diagnostics: how many times the grab thread has applied the flags (the first time
// at its start), and whether it holds an X connection at all.
uint64_t grab_applied_count();
bool grab_available();

}  // namespace zuv::fkeys
