// The updater's records: what update_check answers (UpdateInfo), what update_download takes
// (UpdateInfoIn) and the progress of a download (UpdateProgress).
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "json/value.h"

namespace zuv::updater {

struct UpdateInfo {
  std::string version;  // as the version document gives it, untouched
  std::string current;  // the running version
  std::string notes_en;
  std::string notes_it;
  std::string url;      // the package address (https)
  uint64_t size = 0;    // 0: not given
  std::string sha256;   // ASCII letters in lower case; empty: not given
};

// {"version","current","notesEn","notesIt","url","size","sha256"}, always all seven, in this order.
nlohmann::ordered_json update_info_json(const UpdateInfo& info);

struct UpdateInfoIn {
  std::string version;
  std::string url;
  uint64_t size = 0;
  std::string sha256;
};

// An object with `version` and `url` required, `size` and `sha256` optional (other keys ignored,
// a repeated key refused), or an array of 2 to 4 elements in that order. Errors are the reader's:
// "missing field `url`", "invalid length 1, expected struct UpdateInfoIn with 4 elements",
// "invalid length 5, expected fewer elements in array", "invalid type: …, expected struct
// UpdateInfoIn".
Result<UpdateInfoIn> read_update_info_in(const json::Value& v);

struct UpdateProgress {
  uint64_t done = 0;
  uint64_t total = 0;  // 0: unknown
};

// {"done","total"}: the payload of "update:progress".
nlohmann::ordered_json update_progress_json(const UpdateProgress& p);

}  // namespace zuv::updater
