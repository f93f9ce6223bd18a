// The local HTTP/HTTPS fixture server (tools/http_fixture/fixture_server.py) as a test sees it:
// started in the constructor, ended in the destructor, driven by control objects. Its test root is
// trusted by setting SSL_CERT_FILE (trust_test_root), exactly as an operator would for a private CA.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace zuv::test {

class HttpFixture {
 public:
  HttpFixture();
  ~HttpFixture();
  HttpFixture(const HttpFixture&) = delete;
  HttpFixture& operator=(const HttpFixture&) = delete;

  uint16_t http_port = 0;
  uint16_t https_port = 0;
  uint16_t wrong_host_port = 0;
  uint16_t self_signed_port = 0;
  std::string ca_file;
  std::string dir;

  // "https://localhost:<port>" and "http://127.0.0.1:<port>" bases, with a path appended.
  std::string https(const std::string& path = "") const;
  std::string http(const std::string& path = "") const;

  // One control object (see tools/http_fixture/README.md); answers the server's reply object.
  nlohmann::json control(const nlohmann::json& msg);
  void rule(nlohmann::json rule);  // {"path":..., ...}
  void reset();
  std::vector<std::string> requested_paths();  // since the last reset or clear_log
  int max_in_flight();
  void clear_log();

  // SSL_CERT_FILE = the fixture's root (for the whole test process).
  void trust_test_root() const;

 private:
  std::string next_line(size_t index);
  void pump();
  int pid_ = -1;
  int in_fd_ = -1;
  int out_fd_ = -1;
  std::mutex m_;
  std::vector<std::string> lines_;
  std::string partial_;
  bool eof_ = false;
  std::thread reader_;
};

}  // namespace zuv::test
