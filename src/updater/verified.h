// The packages update_download has checked in this run of the program. run_installer installs
// nothing else: the page hands back the path it was given, and the path alone proves nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zuv::updater {

struct VerifiedPackage {
  std::filesystem::path path;  // the file as written
  uint64_t size = 0;
  std::string sha256;          // lower-case hex of what was written
};

// `reply_path`: the path as update_download answered it. A later download to the same path
// replaces the entry. Thread-safe.
void remember_verified(const std::string& reply_path, VerifiedPackage package);
std::optional<VerifiedPackage> verified_package(std::string_view reply_path);

}  // namespace zuv::updater
