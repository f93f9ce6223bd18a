// Telling the function-key capture that its flags changed. set_fkeys and set_on_air call
// fkeys_reload_notify() after writing the flags; it does nothing until the capture has started.
#pragma once

namespace zuv::ipc {

void fkeys_reload_notify();

}  // namespace zuv::ipc
