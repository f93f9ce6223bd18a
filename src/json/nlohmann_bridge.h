// Moves values between nlohmann::json (what the bridge may already hold) and the reader's Value,
// so that arguments received as nlohmann::json get the same typed reads and error texts.
#pragma once

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "json/value.h"

namespace zuv::json {

// No positions (errors then carry none). Number kinds carry over: nlohmann's unsigned, signed and
// float become unsigned_int, signed_int (negative) / unsigned_int (non-negative), floating.
// Nesting deeper than 128 fails with "recursion limit exceeded".
Result<Value> from_nlohmann(const nlohmann::json& j);
Result<Value> from_nlohmann(const nlohmann::ordered_json& j);

nlohmann::ordered_json to_nlohmann(const Value& v);

}  // namespace zuv::json
