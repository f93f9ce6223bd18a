// The process-wide log subscriber: text records on standard error, level from SPDLOG_LEVEL.
#pragma once

#include <optional>
#include <string_view>

#include <spdlog/common.h>

namespace zuv {

// "trace", "debug", "info", "warn"/"warning", "error"/"err", "critical", "off" (any case);
// nothing for anything else.
std::optional<spdlog::level::level_enum> parse_log_level(std::string_view text);

// Installs the subscriber; the filter is SPDLOG_LEVEL when it parses, else "warn".
void install_log_subscriber();

}  // namespace zuv
