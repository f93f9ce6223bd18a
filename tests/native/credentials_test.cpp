// The cluster password without a usable Secret Service: kept in memory for the session, the replies
// say so, nothing lands in a file or a log; a service that never answers is cut off by the time limit.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "../fkeys/private_display.h"
#include "shell/native/credentials.h"

using namespace std::chrono_literals;
using namespace zuv::credentials;

namespace {

constexpr const char* kSecret = "Pw-7f3a9c-cluster";

// A private session bus (no Secret Service on it) and a private HOME for one test process.
class PrivateSession {
 public:
  PrivateSession() {
    // libsecret keeps its bus connection for the life of the process; ctest runs each test alone.
    static bool used = false;
    if (used) return;
    used = true;
    home_ = std::filesystem::temp_directory_path() / ("zuv-cred-home-" + std::to_string(getpid()));
    std::filesystem::create_directories(home_);
    setenv("HOME", home_.c_str(), 1);
    setenv("XDG_DATA_HOME", (home_ / ".local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home_ / ".cache").c_str(), 1);
    std::filesystem::create_directories(home_ / "run");
    std::filesystem::permissions(home_ / "run", std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", (home_ / "run").c_str(), 1);
    unsetenv("DISPLAY");  // no autolaunch of a bus through X11
    if (!zuv::testing::program_on_path("dbus-daemon")) return;
    // A bus that starts no service by itself: a Secret Service exists only when a test starts one.
    const auto conf = home_ / "bus.conf";
    std::ofstream(conf) << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:tmpdir=)" << home_.string() << R"(</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>)";
    const std::string conf_arg = "--config-file=" + conf.string();
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>(conf_arg.c_str()),
                    const_cast<char*>("--nofork"), const_cast<char*>("--print-address=1"), nullptr};
    if (posix_spawnp(&pid_, "dbus-daemon", &fa, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    char ch;
    while (pid_ > 0 && read(fds[0], &ch, 1) == 1 && ch != '\n') address_ += ch;
    close(fds[0]);
    if (!address_.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  }
  ~PrivateSession() {
    if (keyring_pid_ > 0) {
      kill(keyring_pid_, SIGTERM);
      waitpid(keyring_pid_, nullptr, 0);
    }
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    std::filesystem::remove_all(home_);
  }
  bool ok() const { return !address_.empty(); }

  // Starts a real Secret Service (gnome-keyring) on this bus with an unlocked login keyring and
  // waits until it owns its name. False when it is not installed or does not come up.
  bool start_keyring() {
    if (!ok() || !zuv::testing::program_on_path("gnome-keyring-daemon")) return false;
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[0], 0);
    posix_spawn_file_actions_addclose(&fa, fds[1]);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>("gnome-keyring-daemon"), const_cast<char*>("--foreground"),
                    const_cast<char*>("--components=secrets"), const_cast<char*>("--unlock"), nullptr};
    const int rc = posix_spawnp(&keyring_pid_, "gnome-keyring-daemon", &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[0]);
    if (rc != 0) {
      close(fds[1]);
      keyring_pid_ = -1;
      return false;
    }
    const std::string unlock = "keyring-unlock-word";
    (void)!write(fds[1], unlock.data(), unlock.size());
    close(fds[1]);
    GDBusConnection* c = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    bool owned = false;
    for (int i = 0; c && i < 200 && !owned; ++i) {
      GVariant* r = g_dbus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"),
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      if (r) {
        gboolean has = FALSE;
        g_variant_get(r, "(b)", &has);
        owned = has;
        g_variant_unref(r);
      }
      if (!owned) std::this_thread::sleep_for(50ms);
    }
    if (c) g_object_unref(c);
    return owned;
  }
  const std::string& address() const { return address_; }

  // True when some file under HOME holds the text.
  bool home_contains(const std::string& text) const {
    for (const auto& e : std::filesystem::recursive_directory_iterator(home_)) {
      if (!e.is_regular_file()) continue;
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      if (ss.str().find(text) != std::string::npos) return true;
    }
    return false;
  }

 private:
  std::filesystem::path home_;
  pid_t pid_ = -1;
  pid_t keyring_pid_ = -1;
  std::string address_;
};

std::ostringstream g_log_text;
void capture_log() {
  auto logger = std::make_shared<spdlog::logger>("cred-test", std::make_shared<spdlog::sinks::ostream_sink_mt>(g_log_text));
  logger->set_level(spdlog::level::trace);
  spdlog::set_default_logger(logger);
}

// Owns the Secret Service's bus name and never answers anything: a keyring waiting for an unlock
// that nobody gives. Every call that reaches it is dropped before dispatch.
class SilentSecretService {
 public:
  explicit SilentSecretService(const std::string& address) {
    conn_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!conn_) return;
    g_dbus_connection_add_filter(
        conn_,
        +[](GDBusConnection*, GDBusMessage* msg, gboolean incoming, gpointer) -> GDBusMessage* {
          if (incoming && g_dbus_message_get_message_type(msg) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
            g_object_unref(msg);
            return nullptr;
          }
          return msg;
        },
        nullptr, nullptr);
    GVariant* r = g_dbus_connection_call_sync(conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "RequestName",
                                              g_variant_new("(su)", "org.freedesktop.secrets", 0u), nullptr,
                                              G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (r) g_variant_unref(r);
    owned_ = r != nullptr;
  }
  ~SilentSecretService() {
    if (conn_) g_object_unref(conn_);
  }
  bool owned() const { return owned_; }

 private:
  GDBusConnection* conn_ = nullptr;
  bool owned_ = false;
};

}  // namespace

TEST(ClusterPassword, WithoutSecretServiceKeptForTheSessionOnly) {
  PrivateSession session;
  if (!session.ok()) GTEST_SKIP() << "needs dbus-daemon and a process of its own";
  capture_log();

  auto before = cluster_password_get();
  ASSERT_TRUE(before.ok());
  EXPECT_EQ(before->dump(), R"({"password":"","persistent":false})");

  auto set = cluster_password_set(kSecret);
  ASSERT_TRUE(set.ok());
  EXPECT_EQ(set->dump(), R"({"persistent":false})");
  auto got = cluster_password_get();
  ASSERT_TRUE(got.ok());
  EXPECT_EQ((*got)["password"], kSecret);
  EXPECT_EQ((*got)["persistent"], false);

  EXPECT_FALSE(session.home_contains(kSecret));
  EXPECT_EQ(g_log_text.str().find(kSecret), std::string::npos) << g_log_text.str();
  EXPECT_NE(g_log_text.str().find("cluster password is kept for this session only"), std::string::npos);

  ASSERT_TRUE(cluster_password_set("").ok());
  auto cleared = cluster_password_get();
  ASSERT_TRUE(cleared.ok());
  EXPECT_EQ((*cleared)["password"], "");
}

TEST(ClusterPassword, KeptInTheKeyringAndReadBack) {
  PrivateSession session;
  if (!session.ok()) GTEST_SKIP() << "needs dbus-daemon and a process of its own";
  if (!session.start_keyring()) GTEST_SKIP() << "gnome-keyring-daemon is not available";
  capture_log();

  auto set = cluster_password_set(kSecret);
  ASSERT_TRUE(set.ok());
  EXPECT_EQ(set->dump(), R"({"persistent":true})");
  auto got = cluster_password_get();
  ASSERT_TRUE(got.ok());
  EXPECT_EQ((*got)["password"], kSecret);
  EXPECT_EQ((*got)["persistent"], true);

  // Replaced, not added: one entry, the newest value.
  ASSERT_TRUE(cluster_password_set("second-value").ok());
  EXPECT_EQ((*cluster_password_get())["password"], "second-value");
  ASSERT_TRUE(cluster_password_set(kSecret).ok());

  EXPECT_FALSE(session.home_contains(kSecret)) << "the keyring file is encrypted";
  EXPECT_EQ(g_log_text.str().find(kSecret), std::string::npos);
  EXPECT_EQ(g_log_text.str(), "") << "nothing to report with a working keyring";

  ASSERT_TRUE(cluster_password_set("").ok());
  auto cleared = cluster_password_get();
  EXPECT_EQ(cleared->dump(), R"({"password":"","persistent":true})");
}

TEST(ClusterPassword, SilentSecretServiceIsCutOffByTheTimeLimit) {
  PrivateSession session;
  if (!session.ok()) GTEST_SKIP() << "needs dbus-daemon and a process of its own";
  capture_log();
  SilentSecretService silent(session.address());
  ASSERT_TRUE(silent.owned());
  set_store_time_limit(400ms);

  const auto start = std::chrono::steady_clock::now();
  auto set = cluster_password_set(kSecret);
  ASSERT_TRUE(set.ok());
  EXPECT_EQ((*set)["persistent"], false);
  // Not a timing test: only proves that the call waited for the limit instead of failing at once.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 400ms);
  auto got = cluster_password_get();
  ASSERT_TRUE(got.ok());
  EXPECT_EQ((*got)["password"], kSecret);
  EXPECT_EQ((*got)["persistent"], false);
  EXPECT_EQ(g_log_text.str().find(kSecret), std::string::npos);
}

namespace {

// The processes other than this one whose HOME is `home`.
std::vector<std::string> processes_with_home(const std::filesystem::path& home) {
  std::vector<std::string> found;
  const std::string want = "HOME=" + home.string();
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = e.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos || pid == std::to_string(getpid())) continue;
    std::ifstream env(e.path() / "environ", std::ios::binary);
    std::string var;
    bool ours = false;
    while (std::getline(env, var, '\0')) ours = ours || var == want;
    if (!ours) continue;
    std::ifstream cmd(e.path() / "cmdline", std::ios::binary);
    std::string line((std::istreambuf_iterator<char>(cmd)), {});
    std::replace(line.begin(), line.end(), '\0', ' ');
    found.push_back(pid + " " + line);
  }
  return found;
}

}  // namespace

// An X display without a session bus (a virtual screen, a bare X session): asking the Secret
// Service there would make D-Bus start a bus for the display, and a keyring daemon on it, which
// would run on after the program. The password stays in memory and nothing is started.
TEST(ClusterPassword, WithoutASessionBusNoBusIsStarted) {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS")) unsetenv("DBUS_SESSION_BUS_ADDRESS");
  zuv::testing::PrivateDisplay display;
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb";
  const auto home = std::filesystem::temp_directory_path() / ("zuv-cred-nobus-" + std::to_string(getpid()));
  std::filesystem::create_directories(home / "run");
  std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);  // no user bus in it
  capture_log();

  auto set = cluster_password_set(kSecret);
  ASSERT_TRUE(set.ok());
  EXPECT_EQ(set->dump(), R"({"persistent":false})");
  auto got = cluster_password_get();
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->dump(), std::string(R"({"password":")") + kSecret + R"(","persistent":false})");
  EXPECT_NE(g_log_text.str().find("no session bus, the cluster password is kept for this session only"), std::string::npos)
      << g_log_text.str();

  const auto left = processes_with_home(home);
  for (const auto& p : left) kill(std::stoi(p), SIGKILL);
  EXPECT_EQ(left, std::vector<std::string>{});
  std::filesystem::remove_all(home);
}
