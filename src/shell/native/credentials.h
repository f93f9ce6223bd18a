// The DX-cluster password in the system's credential store (Secret Service, through libsecret).
//
// Without a Secret Service (no session bus, or a service that does not answer within the time
// limit) the password lives in this process's memory for the session only, and the replies say so with "persistent": false. The
// password is never written to a file of ours and never logged.
//
// Both functions block for at most the time limit: run them off the main thread (blocking pool).
#pragma once

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace zuv::credentials {

// How long one call to the credential store may take (a locked keyring may wait for the operator).
void set_store_time_limit(std::chrono::milliseconds limit);  // default 5 s

// Command cluster_password_get (no arguments) -> {"password": text, "persistent": bool}.
// "persistent" is false when the text comes from this session's memory only.
Result<nlohmann::ordered_json> cluster_password_get();

// Command cluster_password_set {password} -> {"persistent": bool}. An empty password removes the
// stored one.
Result<nlohmann::ordered_json> cluster_password_set(const std::string& password);

}  // namespace zuv::credentials
