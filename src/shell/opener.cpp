#include "shell/opener.h"

#include "shell/write_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <thread>

extern char** environ;

namespace zuv::shell {

Status spawn_detached(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child gets no stdin and keeps no copy of our standard output (the page address).
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // Nor any other descriptor of ours: a browser or editor that outlives the program must not hold
  // the bridge's listening socket, or the next start (after an update too) cannot take its port.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // The program ignores the signals of failed writes; a child of ours gets the usual behaviour
  // back (an ignored signal would stay ignored across exec).
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  const sigset_t defaults = write_signals();
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return fail(std::strerror(rc));
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

Status open_path(std::string_view path) {
  std::string p(path);
  // A path that starts with "-" would read as an option of the opener.
  if (!p.empty() && p.front() == '-') p = "./" + p;
  return spawn_detached("xdg-open", {p});
}

Status open_url(std::string_view url) {
  auto starts = [&](std::string_view prefix) {
    if (url.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) return false;
    return true;
  };
  if (!starts("http://") && !starts("https://") && !starts("mailto:"))
    return fail("not a web address: " + std::string(url));
  // A line break or a NUL would let the address say more than the page showed (or cut it short).
  for (unsigned char c : url)
    if (c < 0x20 || c == 0x7F) return fail("web address contains a control character");
  return spawn_detached("xdg-open", {std::string(url)});
}

}  // namespace zuv::shell
