/*
 * Passes the notice on to the capture as a reload request.
 */
#include "ipc/fkeys_reload.h"

#include "fkeys/fkeys.h"

namespace zuv::ipc {

void fkeys_reload_notify() { fkeys::fkeys_request_reload(); }

}  // namespace zuv::ipc
