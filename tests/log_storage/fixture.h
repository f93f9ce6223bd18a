// A fresh application data folder per test, and small file helpers.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

// Derived fixtures pass `dir` to the store; process id plus random number keep parallel runs
// apart.
class TempAppDir : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir = fs::temp_directory_path() /
          ("zuv-logs-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    // With an error code, remove_all reports a failed cleanup here instead of throwing, so it
    // can't fail the test.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path logs() const { return dir / "logs"; }

  fs::path dir;
};

// A file that can't be opened reads as an empty string.
inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void spit(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}
