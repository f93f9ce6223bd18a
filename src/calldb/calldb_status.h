// The call database's status and the holder shared by the application state. The loader and the
// update task fill it in later; at start it is empty.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace zuv {

struct CallDbFileStatus {
  uint64_t count = 0;
  std::string date;  // YYYY-MM-DD (UTC) of the file read, or empty
  bool operator==(const CallDbFileStatus&) const = default;
};

struct CallDbStatus {
  CallDbFileStatus lotw;
  CallDbFileStatus clublog;
  CallDbFileStatus patt;
  uint64_t known = 0;
  bool updating = false;
  std::string error;
  bool operator==(const CallDbStatus&) const = default;
};

struct CallDbShared {
  std::mutex lock;
  CallDbStatus status;            // guarded by lock
  std::atomic<bool> busy{false};  // one update at a time
};

std::shared_ptr<CallDbShared> calldb_shared_new();

// A copy of the status taken under the holder's mutex.
CallDbStatus calldb_status_snapshot(CallDbShared& shared);

// {"lotw":{"count","date"},"clublog":…,"patt":…,"known","updating","error"}
nlohmann::ordered_json calldb_status_json(const CallDbStatus& status);

}  // namespace zuv
