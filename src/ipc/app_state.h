// The one shared application state, registered once at start-up and handed to every command that
// needs it. Exactly these four shared objects, in this order; nothing else.
#pragma once

#include <memory>

#include "calldb/calldb_status.h"
#include "dsp/rtty/rtty_params.h"
#include "scp/scp_store.h"
#include "tci/client.h"

namespace zuv {

struct AppState {
  std::shared_ptr<TciClient> tci;
  std::shared_ptr<RttyShared> rtty_config;
  std::shared_ptr<ScpStore> scp;
  std::shared_ptr<CallDbShared> calldb;
};

}  // namespace zuv
