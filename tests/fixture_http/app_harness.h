// A back end without windows for the download tests: the shell's runtime and the shared state
// (tests/ipc/test_shell_fixture.h), a temporary data home whose "sites.json" points every site at
// the local fixture server, and a window stand-in that records the events the back end sends.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include "../ipc/test_shell_fixture.h"
#include "http_fixture.h"
#include "shell/hub.h"

namespace zuv::test {

// Records {"event", "payload"} of every event it listens to.
class EventRecorder : public shell::Peer {
 public:
  explicit EventRecorder(std::vector<std::string> events) : Peer("main") {
    for (const auto& e : events) listen(e);
  }
  void send(std::shared_ptr<const std::string> frame) override {
    auto j = nlohmann::json::parse(*frame);
    std::lock_guard l(m_);
    got_.push_back({j.at("event").get<std::string>(), j.at("payload")});
  }
  std::vector<std::pair<std::string, nlohmann::json>> events() {
    std::lock_guard l(m_);
    return got_;
  }
  std::vector<nlohmann::json> payloads(const std::string& name) {
    std::vector<nlohmann::json> out;
    for (auto& [n, p] : events())
      if (n == name) out.push_back(p);
    return out;
  }
  void clear() {
    std::lock_guard l(m_);
    got_.clear();
  }
  bool wait_for(const std::string& name, size_t count, std::chrono::seconds timeout = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      if (payloads(name).size() >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

 private:
  std::mutex m_;
  std::vector<std::pair<std::string, nlohmann::json>> got_;
};

class AppHarness {
 public:
  // A fresh data home; the fixture's root trusted; sites.json written unless `sites` is false.
  explicit AppHarness(HttpFixture& server, bool sites = true) : server_(server) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zuv-refdata-XXXXXX").string();
    home = ::mkdtemp(tmpl.data());
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_DOCUMENTS_DIR");
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    server.trust_test_root();
    data_dir = home / "data" / "zuv-rtty";
    std::filesystem::create_directories(data_dir);
    if (sites) write_sites();
    shell = std::make_unique<TestShell>();
    recorder = std::make_shared<EventRecorder>(std::vector<std::string>{"calldb:status", "scp:status"});
    shell->app().core().hub.add(recorder);
  }
  ~AppHarness() {
    shell->app().core().hub.remove(recorder.get());
    shell.reset();
    std::filesystem::remove_all(home);
    ::unsetenv("SSL_CERT_FILE");
  }

  void write_sites() {
    nlohmann::json s = {{"scp", server_.https()},     {"lotw", server_.https()},     {"lotwMirror", server_.http()},
                        {"clublog", server_.https()}, {"patterns", server_.https()}, {"cty", server_.https()},
                        {"callHistory", server_.https("/dozuvoz/")}, {"update", server_.https()}};
    std::ofstream(data_dir / "sites.json") << s.dump();
  }

  // Runs one coroutine on the back end's runtime and waits for it.
  template <class T>
  T run(boost::asio::awaitable<T> a) {
    auto f = boost::asio::co_spawn(shell->app().runtime(), std::move(a), boost::asio::use_future);
    return f.get();
  }
  template <class T>
  std::future<T> start(boost::asio::awaitable<T> a) {
    return boost::asio::co_spawn(shell->app().runtime(), std::move(a), boost::asio::use_future);
  }

  std::filesystem::path home;
  std::filesystem::path data_dir;
  std::unique_ptr<TestShell> shell;
  std::shared_ptr<EventRecorder> recorder;

 private:
  HttpFixture& server_;
};

}  // namespace zuv::test
