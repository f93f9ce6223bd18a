// Runs Debian's minimodem, the outside yardstick, as a child process (no shell) on files.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace rttyq {

// Runs argv[0] from PATH with stdin from `stdin_path` (or /dev/null) and returns its standard
// output, or none when it could not be started or did not exit with 0.
inline std::optional<std::string> run_capture(const std::vector<std::string>& argv,
                                              const std::string& stdin_path = "/dev/null") {
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, stdin_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return std::nullopt;
  }
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

inline bool minimodem_available() {
  return run_capture({"minimodem", "--version"}).has_value();
}

inline std::vector<std::string> minimodem_args(bool tx, double mark, double space) {
  return {"minimodem", tx ? "--tx" : "--rx", "rtty", "-M", std::to_string(mark), "-S",
          std::to_string(space), "-q"};
}

// minimodem's copy of an audio file.
inline std::optional<std::string> minimodem_decode(const std::string& wav, double mark, double space) {
  auto args = minimodem_args(false, mark, space);
  args.push_back("-f");
  args.push_back(wav);
  return run_capture(args);
}

// minimodem's RTTY for text (read from `text_file`), written to `wav` as 32-bit float.
inline bool minimodem_encode(const std::string& text_file, const std::string& wav, double mark,
                             double space, unsigned rate) {
  auto args = minimodem_args(true, mark, space);
  for (const char* a : {"-R", "", "--float-samples", "-f"}) args.push_back(a);
  args[args.size() - 3] = std::to_string(rate);
  args.push_back(wav);
  return run_capture(args, text_file).has_value();
}

}  // namespace rttyq
