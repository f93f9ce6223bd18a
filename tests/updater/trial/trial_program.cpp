// A program that an update installs, for the tests of interrupted updates. It runs the program's
// own start-up steps of an update (the restarter's pipe, the check of an unconfirmed installation),
// then does what the file "role" beside it says:
//   ready   report that it is up, as the program does once it serves its windows;
//   silent  never report it (a new version that hangs).
// Either way it first appends "<role> <version> <pid>" to the file ZUV_TEST_TRIAL_LOG names (the
// version from PACKAGE beside it), then waits until it is killed. ZUV_TEST_READY_LIMIT_MS shortens
// the time a start by hand waits for an unconfirmed version.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "updater/ready_report.h"
#include "updater/start_check.h"

namespace {

std::string word_of(const std::filesystem::path& file, int word) {
  std::ifstream in(file);
  std::string w;
  for (int i = 0; i <= word && (in >> w); ++i) {
  }
  return w;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zuv::updater;
  take_ready_report();
  const char* limit = std::getenv("ZUV_TEST_READY_LIMIT_MS");
  check_installation_at_start(argc, argv, std::chrono::milliseconds(limit ? std::atoi(limit) : 30000));
  const std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  const std::string role = word_of(folder / "role", 0);
  const std::string line =
      role + " " + word_of(folder / "PACKAGE", 1) + " " + std::to_string(::getpid()) + "\n";
  if (const char* log = std::getenv("ZUV_TEST_TRIAL_LOG")) {
    const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    (void)!::write(fd, line.data(), line.size());
    ::close(fd);
  }
  if (role == "ready") report_ready();
  for (;;) ::pause();
}
