// The cluster connection's status as the windows see it: payload of "cluster:status" and reply of
// cluster_status.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace zuv {

struct ClusterStatus {
  bool connected = false;
  std::string text;
};

inline nlohmann::ordered_json cluster_status_json(const ClusterStatus& s) {
  nlohmann::ordered_json j;
  j["connected"] = s.connected;
  j["text"] = s.text;
  return j;
}

}  // namespace zuv
