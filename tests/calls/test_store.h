// A small call store for the tests: SCP and known lists given in any order.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "scp/scp_store.h"

namespace zuv::testing {

inline std::shared_ptr<ScpStore> make_store(std::vector<std::string> scp, std::vector<std::string> known = {}) {
  auto store = std::make_shared<ScpStore>();
  std::sort(scp.begin(), scp.end());
  std::sort(known.begin(), known.end());
  set_scp_calls(*store, std::move(scp));
  set_known_calls(*store, std::move(known));
  set_scp_source(*store, "test");
  return store;
}

}  // namespace zuv::testing
