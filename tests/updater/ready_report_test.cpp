// The restarter's pipe is taken only from a descriptor beyond standard input, output and error: a
// variable that names one of those never makes the program write its word there (into a log, a
// terminal or whatever the descriptor is).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "updater/ready_report.h"

namespace zuv::updater {
namespace {

// In a child: `fd` is a pipe, the variable names `named`; the child takes the report and says the
// word. Answers what came through the pipe.
std::string word_through(int fd, int named) {
  int p[2];
  EXPECT_EQ(::pipe(p), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (p[1] != fd) {
      ::dup2(p[1], fd);
      ::close(p[1]);
    }
    ::close(p[0]);
    ::setenv(kReadyFdVariable, std::to_string(named).c_str(), 1);
    take_ready_report();
    report_ready();
    ::_exit(0);
  }
  ::close(p[1]);
  std::string got;
  char c;
  while (::read(p[0], &c, 1) == 1) got += c;
  ::close(p[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return got;
}

TEST(ReadyReport, OnlyAPipeBeyondTheStandardDescriptorsIsTaken) {
  for (int fd : {0, 1, 2}) EXPECT_EQ(word_through(fd, fd), "") << fd;
  EXPECT_EQ(word_through(7, 7), "1");
  EXPECT_EQ(word_through(7, 8), "");  // a descriptor that is not open
}

}  // namespace
}  // namespace zuv::updater
