// Start-up: the log filter and the setup step's shared state.
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "app/log.h"
#include "app/setup.h"
#include "ipc/app_state.h"
#include "shell/core.h"
#include "shell/runtime.h"

namespace zuv {
namespace {

namespace fs = std::filesystem;

// Checks start-up in two parts: the log level taken from SPDLOG_LEVEL, and the shared state that
// app_setup builds on a headless core. Both depend on environment variables, which belong to the
// whole process, so each test sets or clears what it needs before the call under test. The setup
// tests run in a temporary home folder and read the result back through try_state. The custom main
// at the end ends the process directly.
TEST(LogSubscriber, FilterFromTheEnvironmentElseWarn) {
  struct Case {
    const char* env;
    spdlog::level::level_enum level;
  };
  const Case cases[] = {{nullptr, spdlog::level::warn},     {"info", spdlog::level::info},
                        {"DEBUG", spdlog::level::debug},    {"error", spdlog::level::err},
                        {"no such level", spdlog::level::warn}, {"", spdlog::level::warn}};
  for (const auto& c : cases) {
    if (c.env) setenv("SPDLOG_LEVEL", c.env, 1);
    else unsetenv("SPDLOG_LEVEL");
    // Drops the logger of the previous round, so the level read below can only come from this
    // call.
    spdlog::drop_all();
    install_log_subscriber();
    EXPECT_EQ(spdlog::default_logger()->level(), c.level) << (c.env ? c.env : "(unset)");
  }
  unsetenv("SPDLOG_LEVEL");
}

// Gives each test a fresh home folder and its own core on a headless window host.
class Setup : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "zuv-app-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so it needs the string's writable buffer.
    home = mkdtemp(tmpl.data());
    setenv("HOME", home.c_str(), 1);
    // A set XDG_DATA_HOME would take precedence over HOME and lead the data folder out of the
    // temporary one.
    unsetenv("XDG_DATA_HOME");
    unsetenv("DISPLAY");
    core = std::make_shared<shell::ShellCore>();
    core->self = core;
    core->runtime = &runtime;
    // The core gets plain pointers to the runtime and the host; the fixture keeps ownership of
    // both.
    core->host = host.get();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(home, ec);
  }
  fs::path home;
  shell::Runtime runtime{2, 1};
  std::unique_ptr<shell::WindowHost> host = shell::make_headless_host();
  // Declared last so that the fixture lets go of it before the host and the runtime it points to
  // are destroyed.
  std::shared_ptr<shell::ShellCore> core;
};

TEST_F(Setup, BuildsTheSharedStateOnceWithItsDefaults) {
  auto app = core->app();
  ASSERT_TRUE(app_setup(app).ok());
  auto state = app.try_state<AppState>();
  ASSERT_TRUE(state);
  ASSERT_TRUE(state->tci && state->rtty_config && state->scp && state->calldb);
  // One instance of each: the radio link holds the same holders.
  EXPECT_EQ(state->tci->rtty_config, state->rtty_config);
  EXPECT_EQ(state->tci->scp, state->scp);
  EXPECT_EQ(state->rtty_config->generation.load(), 1u);
  RttyParams p = rtty_params_read(*state->rtty_config);
  EXPECT_EQ(p.mark_hz, 2125.0f);
  // The suffix matters: 45.45 as a double is not equal to the nearest float.
  EXPECT_EQ(p.baud, 45.45f);
  EXPECT_EQ(p.squelch, 65.0f);
  EXPECT_EQ(scp_status_snapshot(*state->scp).source, "starter");
  EXPECT_EQ(calldb_status_snapshot(*state->calldb), CallDbStatus{});
  EXPECT_TRUE(fs::is_directory(home / ".local" / "share" / "zuv-rtty"));
}

TEST_F(Setup, CompletesWithoutAnApplicationDataFolder) {
  // SetUp has already cleared XDG_DATA_HOME, so neither variable names a place for the folder.
  // Setup must still succeed and publish its state.
  unsetenv("HOME");
  auto app = core->app();
  ASSERT_TRUE(app_setup(app).ok());
  EXPECT_TRUE(app.try_state<AppState>());
}

}  // namespace
}  // namespace zuv

// The setup step starts the function-key threads, which are never joined (as in the program);
// leave the way the program leaves, without running static destructors under their feet.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  // _exit does not flush stdio buffers, so without this the end of the test report could be lost.
  std::fflush(stdout);
  _exit(rc);
}
