// The shell serves nothing before the setup step has run: no window can reach a command, or even
// the page, while the program's state does not exist yet.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include "bridge_helpers.h"
#include "shell/core.h"
#include "shell/shell.h"
#include "ws_client.h"

namespace zuv::shell {
namespace {


TEST(ShellStart, NothingIsServedBeforeTheSetupStepHasRun) {
  std::promise<AppHandle> setup_started;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> setup_done{false};

  ShellConfig cfg;
  cfg.port = 0;
  cfg.host = make_headless_host();
  cfg.commands = [&](Invoke& inv) {
    inv.respond.ok(JsonText{setup_done ? "\"after setup\"" : "\"before setup\""});
    return true;
  };
  cfg.setup = [&](const AppHandle& app) -> Status {
    setup_started.set_value(app);
    released.wait();
    setup_done = true;
    return {};
  };
  std::thread shell([&] { run_shell(std::move(cfg)); });
  AppHandle app = setup_started.get_future().get();
  const uint16_t port = app.core().port;
  ASSERT_NE(port, 0);

  // The connection is made (the listening queue takes it), but nothing answers yet.
  int fd = test::connect_loopback(port);
  ASSERT_GE(fd, 0);
  const std::string get = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(::send(fd, get.data(), get.size(), MSG_NOSIGNAL), ssize_t(get.size()));
  pollfd pf{fd, POLLIN, 0};
  EXPECT_EQ(::poll(&pf, 1, 500), 0);

  release.set_value();
  EXPECT_EQ(::poll(&pf, 1, 10000), 1);
  char head[16] = {};
  EXPECT_GT(::recv(fd, head, sizeof head - 1, 0), 0);
  EXPECT_EQ(std::string(head).rfind("HTTP/1.1 200", 0), 0u) << head;
  ::close(fd);

  test::WsClient ws;
  ASSERT_EQ(ws.connect_as(port, "main", app.core().token), 101);
  EXPECT_EQ(test::invoke(ws, 1, "anything", nlohmann::json::object())["ok"], "after setup");

  app.exit(0);
  shell.join();
  // The program's runtime outlives run_shell (the process ends with it); here later tests follow,
  // so its threads stop before anything of this test, or the log, goes away.
  app.core().runtime->stop();
}

}  // namespace
}  // namespace zuv::shell
