/*
 * Starts a simulator as a child process with its standard input and output on pipes. A reader
 * thread cuts the output into lines and stores them under m_; the waiting methods poll that store,
 * while control writes to the child's input. The constructor returns only once the child has
 * announced its port, so url is valid from then on.
 */
#include "sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

extern char** environ;

namespace zuv::test {

std::string sim_path() { return std::string(ZUV_BINARY_DIR) + "/tools/tci_sim/tci_sim"; }

SimProcess::SimProcess(std::vector<std::string> args, std::string program) {
  // A simulator that has gone must fail the test, not kill it through a broken pipe.
  signal(SIGPIPE, SIG_IGN);
  int in_pipe[2], out_pipe[2];
  // Close-on-exec keeps these descriptors out of other spawned programs; the copies made by dup2
  // as 0 and 1 stay open in the child.
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  posix_spawn_file_actions_addclose(&fa, in_pipe[1]);
  posix_spawn_file_actions_addclose(&fa, out_pipe[0]);
  std::vector<std::string> all = {program, "--port", "0", "--exit-on-eof"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) throw std::runtime_error("spawn " + program);
  posix_spawn_file_actions_destroy(&fa);
  close(in_pipe[0]);
  // While the parent held this write end, the reader would never see end of file, and the join in
  // the destructor would hang.
  close(out_pipe[1]);
  in_fd_ = in_pipe[1];
  out_fd_ = out_pipe[0];
  reader_ = std::thread([this] { pump(); });
  auto first = wait_prefix("listening ", std::chrono::seconds(10));
  if (!first) throw std::runtime_error(program + " did not start");
  // The prefix is ten characters long, so "listening 40123" gives 40123.
  port_ = static_cast<uint16_t>(std::stoi(first->substr(10)));
}

SimProcess::~SimProcess() {
  if (pid_ > 0) {
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
      std::fprintf(stderr, "simulator ended early: status %d\n", st);
    } else {
      kill(pid_, SIGKILL);
      waitpid(pid_, &st, 0);
    }
  }
  if (in_fd_ >= 0) close(in_fd_);
  // The child's death ends the output and so the reader's loop; the descriptor is closed only
  // after the join because the thread reads from it.
  if (reader_.joinable()) reader_.join();
  if (out_fd_ >= 0) close(out_fd_);
}

void SimProcess::pump() {
  char buf[65536];
  for (;;) {
    const ssize_t n = read(out_fd_, buf, sizeof buf);
    if (n <= 0) break;
    std::lock_guard l(m_);
    partial_.append(buf, static_cast<std::size_t>(n));
    std::size_t pos;
    // A read may stop in mid-line: "ptt on\nrx 1" stores "ptt on" and keeps "rx 1" for the next
    // read to complete.
    while ((pos = partial_.find('\n')) != std::string::npos) {
      lines_.push_back(partial_.substr(0, pos));
      partial_.erase(0, pos + 1);
    }
  }
  std::lock_guard l(m_);
  eof_ = true;
}

void SimProcess::control(const std::string& line) {
  std::string l = line + "\n";
  (void)!write(in_fd_, l.data(), l.size());
}

std::optional<std::string> SimProcess::wait_line(const std::function<bool(const std::string&)>& pred,
                                                 std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    {
      // The predicate runs with m_ held, so it must not call methods that lock it, such as lines.
      std::lock_guard l(m_);
      for (const auto& line : lines_)
        if (pred(line)) return line;
      // Checked after the stored lines, so a line printed just before the exit is still found.
      if (eof_) return std::nullopt;
    }
    if (std::chrono::steady_clock::now() > end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::optional<std::string> SimProcess::wait_prefix(const std::string& prefix, std::chrono::milliseconds timeout) {
  return wait_line([&](const std::string& l) { return l.rfind(prefix, 0) == 0; }, timeout);
}

std::vector<std::string> SimProcess::lines() {
  std::lock_guard l(m_);
  return lines_;
}

std::vector<std::pair<double, std::string>> SimProcess::received() {
  std::vector<std::pair<double, std::string>> out;
  for (const auto& line : lines()) {
    if (line.rfind("rx ", 0) != 0) continue;
    // For "rx 12.5 dds:0;" the search from index 3 finds the space at 7, giving 12.5 and "dds:0;".
    const auto sp = line.find(' ', 3);
    out.emplace_back(std::stod(line.substr(3, sp - 3)), line.substr(sp + 1));
  }
  return out;
}

std::string SimProcess::state() {
  {
    // Earlier answers go first, or the wait below would return an old one at once.
    std::lock_guard l(m_);
    std::erase_if(lines_, [](const std::string& s) { return s.rfind("state ", 0) == 0; });
  }
  control("state");
  return wait_prefix("state ").value_or("");
}

void SimProcess::clear() {
  std::lock_guard l(m_);
  lines_.clear();
}

bool SimProcess::running() {
  std::lock_guard l(m_);
  return !eof_;
}

}  // namespace zuv::test
