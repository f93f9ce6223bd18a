// A test suite that shares one fixture server, with a fresh back end (AppHarness) for every test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "app_harness.h"

namespace zuv::test {

inline std::string bytes_of(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class FixtureTest : public ::testing::Test {
 protected:
  static inline HttpFixture* server = nullptr;
  static void SetUpTestSuite() { server = new HttpFixture(); }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    server->reset();
    h = std::make_unique<AppHarness>(*server);
  }
  void TearDown() override { h.reset(); }

  // A command through the dispatcher, as a window sends it.
  CallResult call(const std::string& cmd, nlohmann::json args = nlohmann::json::object()) {
    return h->shell->call(cmd, std::move(args));
  }

  std::unique_ptr<AppHarness> h;
};

}  // namespace zuv::test
