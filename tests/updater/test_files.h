// Temporary folders and whole files in the updater's tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "../common/temp_dir.h"

namespace zuv::test {

// Creates the missing folders, then the file.
inline void put(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

}  // namespace zuv::test
