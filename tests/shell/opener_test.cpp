// Programs the opener starts keep none of the program's own descriptors: a browser or an editor
// that outlives the program must not hold the bridge's listening socket.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "shell/opener.h"
#include "shell/write_signals.h"

namespace zuv::shell {
namespace {

TEST(Opener, TheStartedProgramInheritsNoDescriptorOfOurs) {
  const int inheritable = ::fcntl(0, F_DUPFD, 50);  // no close-on-exec, as sockets are opened
  ASSERT_GE(inheritable, 50);
  char name[] = "/tmp/zuv-opener-XXXXXX";
  ::close(::mkstemp(name));
  const std::string fd = std::to_string(inheritable);
  ASSERT_TRUE(spawn_detached("sh", {"-c", "if [ -e /proc/$$/fd/" + fd + " ]; then echo kept; else echo closed; fi > " + name}));
  std::string seen;
  for (int i = 0; i < 500 && seen.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(name);
    seen.assign(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_EQ(seen, "closed\n");
  ::close(inheritable);
  std::filesystem::remove(name);
}

// The program ignores the signals of failed writes (SIGPIPE, SIGXFSZ); a program it opens gets
// them back as usual, or a pipe it writes to would never end it.
TEST(Opener, TheStartedProgramDoesNotInheritTheIgnoredSignals) {
  ignore_write_signals();
  char name[] = "/tmp/zuv-opener-XXXXXX";
  ::close(::mkstemp(name));
  ASSERT_TRUE(spawn_detached("sh", {"-c", std::string("grep SigIgn /proc/$$/status > ") + name}));
  std::string seen;
  for (int i = 0; i < 500 && seen.find('\n') == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(name);
    seen.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::remove(name);
  ASSERT_TRUE(seen.starts_with("SigIgn:")) << seen;
  const unsigned long long ignored = std::stoull(seen.substr(7), nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << seen;
  EXPECT_EQ(ignored & (1ull << (SIGXFSZ - 1)), 0u) << seen;
}

}  // namespace
}  // namespace zuv::shell
