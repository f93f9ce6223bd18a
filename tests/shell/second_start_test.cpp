// A second start while the program runs: the running copy brings its main window to the front
// when asked by a process of its own user, and nothing else can be asked; without such a copy the
// dialog names the port and how to choose another.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "shell/second_start.h"

namespace zuv::shell {
namespace {

// A free number for the abstract name: no copy of the program serves it.
uint16_t unused_port() {
  static std::atomic<uint16_t> next{static_cast<uint16_t>(20000 + ::getpid() % 20000)};
  return next++;
}

TEST(SecondStart, TheRunningCopyBringsItsMainWindowToTheFrontAndDoesNothingElse) {
  const uint16_t port = unused_port();
  EXPECT_FALSE(ask_running_copy_to_focus(port));  // nobody there
  std::atomic<int> focused{0};
  ASSERT_TRUE(serve_focus_requests(port, [&focused] { ++focused; }));
  EXPECT_FALSE(serve_focus_requests(port, [] {}));  // one copy per port
  EXPECT_TRUE(ask_running_copy_to_focus(port));
  EXPECT_EQ(focused.load(), 1);
  EXPECT_TRUE(ask_running_copy_to_focus(port));
  EXPECT_EQ(focused.load(), 2);

  // Anything but the one request gets nothing, and a peer that says nothing holds nobody up for long.
  const std::string name = "zuv-rtty/" + std::to_string(::geteuid()) + "/" + std::to_string(port);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path + 1, name.data(), name.size());
  const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  for (const std::string request : {"focus log\n", "quit\n", "GET / HTTP/1.1\r\n\r\n", ""}) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), len), 0);
    if (!request.empty()) ASSERT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    char c;
    EXPECT_LE(::recv(fd, &c, 1, 0), 0) << request;  // closed (or reset) without an answer
    ::close(fd);
  }
  EXPECT_EQ(focused.load(), 2);
  EXPECT_TRUE(ask_running_copy_to_focus(port));
  EXPECT_EQ(focused.load(), 3);
}

TEST(SecondStart, TheDialogNamesThePortAndAnotherOneInTheOperatorsLanguage) {
  const std::string in_use = "cannot listen on 127.0.0.1:47291: Address already in use";
  const std::string en = start_failure_text(47291, in_use, "en");
  EXPECT_EQ(en,
            "ZUV-RTTY cannot start: port 47291 on this computer is already in use, by another ZUV-RTTY without windows "
            "or by another program.\n\nClose that program, or start ZUV-RTTY on another port, for example:\n"
            "    zuv-rtty --port 47292\n(the windows' settings belong to the port)\n\n" + in_use);
  const std::string it = start_failure_text(47291, in_use, "it");
  EXPECT_NE(it.find("la porta 47291 di questo computer è già in uso"), std::string::npos) << it;
  EXPECT_NE(it.find("zuv-rtty --port 47292"), std::string::npos) << it;
  const std::string denied = start_failure_text(80, "cannot listen on 127.0.0.1:80: Permission denied", "en");
  EXPECT_TRUE(denied.starts_with("ZUV-RTTY cannot start: port 80 is not available.\n\nStart ZUV-RTTY on another port"))
      << denied;
  EXPECT_NE(start_failure_text(65535, in_use, "en").find("--port 65534"), std::string::npos);

  for (const auto& [lc_all, lang, expected] : {std::tuple{"", "it_IT.UTF-8", "it"}, std::tuple{"C.UTF-8", "it_IT.UTF-8", "en"},
                                                std::tuple{"", "de_DE.UTF-8", "en"}, std::tuple{"it_CH", "", "it"}}) {
    ::setenv("LC_ALL", lc_all, 1);
    ::unsetenv("LC_MESSAGES");
    ::setenv("LANG", lang, 1);
    EXPECT_EQ(locale_language(), expected) << lc_all << " " << lang;
  }
  ::unsetenv("LC_ALL");
}

}  // namespace
}  // namespace zuv::shell
