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

}  // namespace
}  // namespace zuv::shell
