/*
 * Creates the shared status holder, copies its status out and turns a status into JSON. The
 * ordered JSON type keeps keys in insertion order, so the order of the assignments is the order in
 * the output.
 */
#include "calldb/calldb_status.h"

namespace zuv {
namespace {

nlohmann::ordered_json file_status_json(const CallDbFileStatus& f) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["count"] = f.count;
  j["date"] = f.date;
  return j;
}

}  // namespace

std::shared_ptr<CallDbShared> calldb_shared_new() { return std::make_shared<CallDbShared>(); }

CallDbStatus calldb_status_snapshot(CallDbShared& shared) {
  // The returned copy is made before the guard unlocks, so its fields belong together.
  std::lock_guard guard(shared.lock);
  return shared.status;
}

nlohmann::ordered_json calldb_status_json(const CallDbStatus& status) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["lotw"] = file_status_json(status.lotw);
  j["clublog"] = file_status_json(status.clublog);
  j["patt"] = file_status_json(status.patt);
  j["known"] = status.known;
  j["updating"] = status.updating;
  j["error"] = status.error;
  return j;
}

}  // namespace zuv
