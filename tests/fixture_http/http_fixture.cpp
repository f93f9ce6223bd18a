#include "http_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace zuv::test {

HttpFixture::HttpFixture() {
  // For the whole process: a write to a server that has ended then returns an error instead of
  // killing the tests.
  signal(SIGPIPE, SIG_IGN);
  int in_pipe[2], out_pipe[2];
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  std::vector<std::string> all = {"python3", std::string(ZUV_SOURCE_DIR) + "/tools/http_fixture/fixture_server.py",
                                  "--dir", ZUV_FIXTURE_DIR};
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int rc = posix_spawnp(&pid_, "python3", &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent must drop its copy of the child's output end, or the reader would never see end of
  // file and the join in the destructor would hang.
  close(in_pipe[0]);
  close(out_pipe[1]);
  in_fd_ = in_pipe[1];
  out_fd_ = out_pipe[0];
  if (rc != 0) throw std::runtime_error("cannot start python3");
  reader_ = std::thread([this] { pump(); });
  const auto first = nlohmann::json::parse(next_line(0));
  http_port = first.at("http").get<uint16_t>();
  https_port = first.at("https").get<uint16_t>();
  wrong_host_port = first.at("https_wrong_host").get<uint16_t>();
  self_signed_port = first.at("https_self_signed").get<uint16_t>();
  ca_file = first.at("ca").get<std::string>();
  dir = first.at("dir").get<std::string>();
}

HttpFixture::~HttpFixture() {
  if (in_fd_ >= 0) {
    (void)!write(in_fd_, "quit\n", 5);
    close(in_fd_);
  }
  if (pid_ > 0) {
    int st = 0;
    // Up to 200 waits of 10 ms, about 2 s, for a voluntary exit. Once the child is reaped here,
    // the next waitpid gives -1, not 0, so the kill is skipped.
    for (int i = 0; i < 200 && waitpid(pid_, &st, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (waitpid(pid_, &st, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &st, 0);
    }
  }
  if (reader_.joinable()) reader_.join();
  if (out_fd_ >= 0) close(out_fd_);
}

void HttpFixture::pump() {
  char buf[65536];
  for (;;) {
    const ssize_t n = read(out_fd_, buf, sizeof buf);
    if (n <= 0) break;
    std::lock_guard l(m_);
    partial_.append(buf, static_cast<size_t>(n));
    size_t pos;
    // A read may end mid-line or hold several lines; the unfinished rest stays in partial_ for the
    // next read.
    while ((pos = partial_.find('\n')) != std::string::npos) {
      lines_.push_back(partial_.substr(0, pos));
      partial_.erase(0, pos + 1);
    }
  }
  std::lock_guard l(m_);
  eof_ = true;
}

// The line at `index` of the server's output, waiting for it (the first start may generate data).
std::string HttpFixture::next_line(size_t index) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(180);
  for (;;) {
    {
      std::lock_guard l(m_);
      // Looked up before eof_, so a line that arrived before the server ended is still delivered.
      if (lines_.size() > index) return lines_[index];
      if (eof_) throw std::runtime_error("the fixture server ended");
    }
    if (std::chrono::steady_clock::now() > end) throw std::runtime_error("the fixture server did not answer");
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

nlohmann::json HttpFixture::control(const nlohmann::json& msg) {
  size_t index;
  {
    std::lock_guard l(m_);
    // Taken before the write, since a quick reply could otherwise be counted already. After
    // start-up the size is 1, so the first request waits for index 1.
    index = lines_.size();
  }
  const std::string line = msg.dump() + "\n";
  (void)!write(in_fd_, line.data(), line.size());
  return nlohmann::json::parse(next_line(index));
}

std::string HttpFixture::https(const std::string& path) const {
  return "https://localhost:" + std::to_string(https_port) + path;
}

std::string HttpFixture::http(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(http_port) + path;
}

void HttpFixture::rule(nlohmann::json rule) {
  rule["op"] = "rule";
  control(rule);
}

void HttpFixture::reset() { control({{"op", "reset"}}); }
void HttpFixture::clear_log() { control({{"op", "clear_log"}}); }

std::vector<std::string> HttpFixture::requested_paths() {
  std::vector<std::string> out;
  const nlohmann::json answer = control({{"op", "log"}});
  for (const auto& e : answer.at("log")) out.push_back(e.at("path").get<std::string>());
  return out;
}

int HttpFixture::max_in_flight() { return control({{"op", "log"}}).at("max_in_flight").get<int>(); }

void HttpFixture::trust_test_root() const { ::setenv("SSL_CERT_FILE", ca_file.c_str(), 1); }

}  // namespace zuv::test
