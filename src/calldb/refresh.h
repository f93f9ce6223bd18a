// When a downloaded file is due again.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>

namespace zuv {

// True when forced, when the file's metadata cannot be read, or when its age (now less its
// modification time; 0 for a time in the future) is greater than max_age seconds — strictly: a file
// exactly max_age old is not yet due.
bool file_needs_refresh(const std::filesystem::path& path, int64_t max_age, bool force,
                        std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace zuv
