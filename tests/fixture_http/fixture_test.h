// A test suite that shares one fixture server, with a fresh back end (AppHarness) for every test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "../common/zlib_deflate.h"
#include "app_harness.h"

namespace zuv::test {

inline std::string bytes_of(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Serves `data` at `path` gzip-encoded, compressed here once: a small answer that decodes large,
// without the server compressing hundreds of megabytes for every request.
inline void serve_gzip(HttpFixture& server, const std::string& path, const std::string& data) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::string packed = gzip_of(data, 9);
  std::string hex;
  hex.reserve(packed.size() * 2);
  for (unsigned char c : packed) {
    hex += kHex[c >> 4];
    hex += kHex[c & 15];
  }
  server.control({{"op", "put"}, {"path", "/test/gzip" + path}, {"hex", hex}});
  server.rule({{"path", path}, {"from", "/test/gzip" + path}, {"headers", {{"Content-Encoding", "gzip"}}}});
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
