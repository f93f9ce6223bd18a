/*
 * Starts the simulator as a child process with its stdin and stdout on pipes, and turns its output
 * into lines that tests can poll. A reader thread runs pump(), which appends to lines_ under m_;
 * the constructor and received() read that list under the same lock. The constructor returns only
 * once the child has announced its port, so url() is usable at once. Waiting is done by polling
 * through eventually().
 */
#include "radio_sim.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "tci/commands.h"

extern char** environ;

namespace zuv::test {

RadioSim::RadioSim(std::vector<std::string> args) {
  int in_pipe[2], out_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  posix_spawn_file_actions_addclose(&fa, in_pipe[1]);
  posix_spawn_file_actions_addclose(&fa, out_pipe[0]);
  std::vector<std::string> all = {std::string(ZUV_BINARY_DIR) + "/tools/tci_sim/tci_sim", "--port", "0"};
  // argv points into these strings, so the list must be complete before the pointers are taken.
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) throw std::runtime_error("spawn tci_sim");
  posix_spawn_file_actions_destroy(&fa);
  close(in_pipe[0]);
  // The parent must drop its copy of the write end, or pump() would never see end of file after
  // the child exits.
  close(out_pipe[1]);
  in_fd_ = in_pipe[1];
  out_fd_ = out_pipe[0];
  reader_ = std::thread([this] { pump(); });
  std::string first;
  if (!eventually(
          [&] {
            std::lock_guard l(m_);
            for (auto& line : lines_)
              if (line.rfind("listening ", 0) == 0) {
                first = line;
                return true;
              }
            return false;
          },
          std::chrono::seconds(10)))
    throw std::runtime_error("tci_sim did not start");
  // Skips the ten characters of "listening ", so "listening 40123" gives port 40123.
  port_ = static_cast<uint16_t>(std::stoi(first.substr(10)));
}

// The child has to end before the join: its exit closes the pipe, which ends the read that pump()
// blocks in.
RadioSim::~RadioSim() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int st;
    waitpid(pid_, &st, 0);
  }
  if (in_fd_ >= 0) close(in_fd_);
  if (reader_.joinable()) reader_.join();
  if (out_fd_ >= 0) close(out_fd_);
}

void RadioSim::pump() {
  char buf[65536];
  for (;;) {
    const ssize_t n = read(out_fd_, buf, sizeof buf);
    if (n <= 0) break;
    std::lock_guard l(m_);
    partial_.append(buf, static_cast<std::size_t>(n));
    std::size_t pos;
    // A read may stop in the middle of a line; the unfinished tail waits in partial_ for the next
    // one.
    while ((pos = partial_.find('\n')) != std::string::npos) {
      lines_.push_back(partial_.substr(0, pos));
      partial_.erase(0, pos + 1);
    }
  }
}

void RadioSim::control(const std::string& line) {
  std::string l = line + "\n";
  (void)!write(in_fd_, l.data(), l.size());
}

std::vector<std::string> RadioSim::received() {
  std::lock_guard l(m_);
  std::vector<std::string> out;
  for (auto& line : lines_) {
    if (line.rfind("rx ", 0) != 0) continue;
    // Searches past "rx " for the next space and keeps what follows, so "rx 1 abc" yields "abc".
    const auto sp = line.find(' ', 3);
    if (sp != std::string::npos) out.push_back(line.substr(sp + 1));
  }
  return out;
}

bool RadioSim::wait_received(const std::string& text, std::chrono::milliseconds timeout) {
  return eventually(
      [&] {
        for (auto& t : received())
          if (t == text) return true;
        return false;
      },
      timeout);
}

bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // One last check after the deadline, so even a zero timeout tests the condition once.
  return pred();
}

bool connect_ready(Runtime& rt, const std::shared_ptr<TciClient>& client, const RadioSim&sim) {
  if (!rt.run(tci_connect(client, sim.url())).ok()) return false;
  return eventually([&] {
    auto s = tci_get_status(*client);
    auto* c = std::get_if<TciConnected>(&s);
    return c && c->ready;
  });
}

}  // namespace zuv::test
