/*
 * Runs the real program as a child process in a temporary home folder and lets a test read its
 * address, log, memory and processor time, and how it ended. The constructor does the whole start
 * in order: fill the home folder, build environment and arguments, spawn, then wait for the first
 * line of output, which gives port and token. If that line does not come or looks different, port
 * and token are not set, so tests check the port first. The process id is shared by the other
 * methods: whichever collects the ended process sets it to -1, and no signal is sent after that.
 */
#include "program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace zuv::test {
namespace fs = std::filesystem;

Program::Program() : Program(ProgramOptions{}) {}

Program::Program(const std::vector<std::string>& wrapper, int start_ms) : Program([&] {
  ProgramOptions o;
  o.wrapper = wrapper;
  o.start_ms = start_ms;
  return o;
}()) {}

Program::Program(const ProgramOptions& options) {
  const int start_ms = options.start_ms;
  std::string tmpl = (fs::temp_directory_path() / "zuv-home-XXXXXX").string();
  home_ = mkdtemp(tmpl.data());
  // Every download site a closed local port: the start-up downloads fail at once, never reaching
  // the Internet.
  fs::create_directories(home_ / ".local" / "share" / "zuv-rtty");
  std::ofstream(home_ / ".local" / "share" / "zuv-rtty" / "sites.json")
      << R"({"scp":"https://127.0.0.1:9","lotw":"https://127.0.0.1:9","lotwMirror":"http://127.0.0.1:9",)"
         R"("clublog":"https://127.0.0.1:9","patterns":"https://127.0.0.1:9","cty":"https://127.0.0.1:9",)"
         R"("callHistory":"https://127.0.0.1:9/dozuvoz/"})";
  // Comes after sites.json is written, so a test can replace that file too, and before the spawn.
  if (options.prepare) options.prepare(home_);
  int out[2];
  if (pipe(out) != 0) return;
  std::vector<std::string> env_store;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    // An inherited HOME or XDG_ folder would lead the program to the real user's files instead of
    // home_.
    if (v.rfind("HOME=", 0) == 0 || v.rfind("XDG_", 0) == 0 || v.rfind("DISPLAY=", 0) == 0) continue;
    env_store.push_back(v);
  }
  env_store.push_back("HOME=" + home_.string());
  for (const auto& e : options.env) env_store.push_back(e);
  std::vector<char*> envp;
  // These pointers lead into the strings of env_store, which must not change from here until the
  // spawn. The same holds for args and argv below.
  for (auto& s : env_store) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = options.wrapper;
  // The wrapper's words come first, so pid_ is the wrapper's process. It is the program's only if
  // the wrapper replaces itself with it, as prlimit does.
  args.push_back(options.program.empty() ? ZUV_BINARY_DIR "/zuv-rtty" : options.program);
  // With port 0 the system picks a free port, so several programs can run side by side; the real
  // number is read from the first line.
  for (const char* a : {"--headless", "--port", "0"}) args.emplace_back(a);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  std::string err = (home_ / "stderr.txt").string();
  int gone[2] = {-1, -1};
  if (options.stderr_reader_gone && pipe(gone) == 0) {
    ::close(gone[0]);  // the reader is gone before the program writes a word
    posix_spawn_file_actions_adddup2(&fa, gone[1], 2);
    posix_spawn_file_actions_addclose(&fa, gone[1]);
  } else {
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  if (posix_spawnp(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&fa);
  // The parent must give up its writing ends: with out[1] still open here, the read below would
  // never see the end of output when the program dies early.
  if (gone[1] >= 0) ::close(gone[1]);
  ::close(out[1]);
  // The first line, as soon as it is there.
  std::string line;
  char c;
  // Reads byte by byte up to the line break. start_ms limits the wait for each byte, not for the
  // whole line; a timeout or the end of output leaves a partial line, which the pattern below does
  // not match.
  while (line.find('\n') == std::string::npos) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, start_ms) <= 0) break;
    if (::read(out[0], &c, 1) != 1) break;
    line.push_back(c);
  }
  ::close(out[0]);
  if (!line.empty() && line.back() == '\n') line.pop_back();
  first_line_ = line;
  std::smatch m;
  static const std::regex re(R"(^http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64})$)");
  if (std::regex_match(first_line_, m, re)) {
    port_ = static_cast<uint16_t>(std::stoi(m[1]));
    token_ = m[2];
  }
}

namespace {

// A "Vm…:" line of /proc/<pid>/status, in bytes (0 when not found).
size_t status_bytes(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  // The kernel gives these values in kB: for "VmRSS: 12 kB" stoull skips the blanks, stops after
  // 12, and the result is 12288.
  while (std::getline(in, line))
    if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1)) * 1024;
  return 0;
}

}  // namespace

// Caps the address space at its present size plus extra_bytes, so the program starts normally and
// runs short only afterwards. Only the soft limit changes. False when the process is gone or the
// limit cannot be set.
bool Program::limit_memory(size_t extra_bytes) {
  size_t now = status_bytes(pid_, "VmSize");
  if (pid_ <= 0 || now == 0) return false;
  rlimit old{};
  if (::prlimit(pid_, RLIMIT_AS, nullptr, &old) != 0) return false;
  rlimit cap = old;
  cap.rlim_cur = now + extra_bytes;
  return ::prlimit(pid_, RLIMIT_AS, &cap, nullptr) == 0;
}

size_t Program::resident_bytes() const { return status_bytes(pid_, "VmRSS"); }
size_t Program::peak_resident_bytes() const { return status_bytes(pid_, "VmHWM"); }

double Program::cpu_seconds() const {
  std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  // The program's name stands in parentheses and may itself contain blanks or parentheses, so
  // counting starts after the last one. The first field read there is number 3, the state.
  size_t end_of_name = stat.rfind(')');
  if (end_of_name == std::string::npos) return 0;
  std::istringstream fields(stat.substr(end_of_name + 2));
  std::string field;
  unsigned long long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i == 14 || i == 15) ticks += std::stoull(field);  // utime, stime
  // For example, 250 ticks at 100 ticks a second are 2.5 seconds.
  return double(ticks) / double(sysconf(_SC_CLK_TCK));
}

std::string Program::log() const {
  std::ifstream in(home_ / "stderr.txt", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives the exit code, or -1 when the process was already collected, ended by a signal or outlived
// the timeout. After a timeout pid_ is kept, so the destructor still ends the process.
int Program::terminate_and_wait(int timeout_ms) {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      pid_ = -1;
      if (WIFSIGNALED(status)) killed_by_ = WTERMSIG(status);
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

// Does not wait: 0 can also mean that the program is still running. An ended process can be
// collected only once, so the signal is remembered for later calls.
int Program::killed_by() {
  if (pid_ > 0) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      if (WIFSIGNALED(status)) killed_by_ = WTERMSIG(status);
    }
  }
  return killed_by_;
}

Program::~Program() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status;
    ::waitpid(pid_, &status, 0);
  }
  // With an error code remove_all reports a failure without throwing, which a destructor must not
  // do.
  std::error_code ec;
  fs::remove_all(home_, ec);
}

}  // namespace zuv::test
