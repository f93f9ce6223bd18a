// The process is killed (SIGKILL) at random moments while it adds QSOs; afterwards every log file
// must parse and hold every QSO whose add was answered.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <set>
#include <thread>

#include "fixture.h"
#include "log_storage/store.h"

extern char** environ;

using namespace zuv::logs;

namespace {

class Kill : public TempAppDir {};

// Starts the driver with its standard output on a pipe; returns the pid and the read end.
std::pair<pid_t, int> start_driver(const fs::path& dir, long first) {
  int fds[2];
  if (::pipe(fds) != 0) return {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::string dir_arg = dir.string(), first_arg = std::to_string(first);
  char* argv[] = {const_cast<char*>("log_kill_driver"), dir_arg.data(), first_arg.data(), nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, LOG_KILL_DRIVER, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return {-1, -1};
  }
  return {pid, fds[0]};
}

// Waits for the driver's first line ("ready"): the kill then falls among the adds.
bool wait_ready(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1) {
    if (c == '\n') return line == "ready";
    line += c;
  }
  return false;
}

std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return out;
}

TEST_F(Kill, EveryAnsweredAddSurvives) {
  auto store = log_store_load(dir);
  ASSERT_TRUE(store.ok()) << store.error();
  const fs::path log_file = logs() / (store->index.active + ".json");

  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> delay_us(0, 15000);
  std::set<std::string> answered;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(45);
  int rounds = 0;
  for (; rounds < 300 && std::chrono::steady_clock::now() < deadline; ++rounds) {
    auto [pid, out] = start_driver(dir, rounds * 100000L);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(wait_ready(out)) << "the driver did not start";
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    ::kill(pid, SIGKILL);
    std::string lines = read_all(out);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the driver ended by itself";

    // Only whole lines were answered; a line cut by the kill was not.
    size_t start = 0;
    for (size_t nl; (nl = lines.find('\n', start)) != std::string::npos; start = nl + 1)
      answered.insert("q" + lines.substr(start, nl - start));

    auto index = parse_index(slurp(logs() / "index.json"));
    ASSERT_TRUE(index.ok()) << index.error();
    auto qsos = log_read_qsos(log_file);
    ASSERT_TRUE(qsos.ok()) << "round " << rounds << ": " << qsos.error();
    std::set<std::string> stored;
    for (const Qso& q : *qsos) stored.insert(q.id);
    for (const std::string& id : answered) ASSERT_TRUE(stored.count(id)) << "lost " << id << " in round " << rounds;
  }
  EXPECT_GE(rounds, 100);
  EXPECT_GT(answered.size(), 0u);
  std::printf("%d kills, %zu answered adds kept\n", rounds, answered.size());
}

}  // namespace
