/*
 * Makes a standard-error logger the process's default one, its level taken from the environment
 * through parse_log_level.
 */
#include "app/log.h"

#include <cstdlib>
#include <string>

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

namespace zuv {

std::optional<spdlog::level::level_enum> parse_log_level(std::string_view text) {
  std::string t;
  // Blanks are dropped anywhere, not only at the ends: " W arn" reads as "warn". tolower needs the
  // unsigned char, since a negative value is undefined.
  for (char c : text)
    if (c != ' ' && c != '\t') t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  using L = spdlog::level::level_enum;
  if (t == "trace") return L::trace;
  if (t == "debug") return L::debug;
  if (t == "info") return L::info;
  if (t == "warn" || t == "warning") return L::warn;
  if (t == "error" || t == "err") return L::err;
  if (t == "critical") return L::critical;
  if (t == "off") return L::off;
  return std::nullopt;
}

void install_log_subscriber() {
  auto logger = spdlog::stderr_logger_mt("zuv-rtty");
  // The literal Z holds only because the pattern is given UTC time.
  logger->set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %^%l%$ %v", spdlog::pattern_time_type::utc);
  spdlog::level::level_enum level = spdlog::level::warn;
  if (const char* env = std::getenv("SPDLOG_LEVEL"))
    if (auto parsed = parse_log_level(env)) level = *parsed;
  logger->set_level(level);
  logger->flush_on(spdlog::level::warn);
  spdlog::set_default_logger(logger);
}

}  // namespace zuv
