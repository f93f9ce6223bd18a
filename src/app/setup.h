// The setup step: builds the shared state and starts the program's background work, once, on the
// main thread, before any command or window event is delivered.
#pragma once

#include "common/result.h"
#include "shell/app.h"

namespace zuv {

Status app_setup(const shell::AppHandle& app);

}  // namespace zuv
