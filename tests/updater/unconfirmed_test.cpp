// Updates cut short: the restarter killed before or while the new version starts, a new version
// that never says it is up, and the next start by hand of either folder. Real processes: the
// installed programs are the trial program (the program's own start-up steps of an update, then up
// or silent), installed by the real installation step and restarted by the real restarter.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "test_files.h"
#include "updater/install.h"
#include "updater/restart.h"
#include "updater/unconfirmed.h"

extern char** environ;

namespace zuv::updater {
namespace {

using namespace std::chrono_literals;
using test::put;
using test::slurp;

// Ends every process of a test that is still running: the trial programs lose their parents and
// come to this process.
void reap_all() {
  int status;
  while (::waitpid(-1, &status, WNOHANG) > 0) {
  }
}

bool gone(pid_t pid) {
  reap_all();
  return ::kill(pid, 0) != 0;
}

template <class F>
bool within(std::chrono::seconds limit, F done) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

struct Started {
  std::string role, version;
  pid_t pid = 0;
};

class Unconfirmed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

  void SetUp() override {
    installed = dir.path / "opt" / "zuv-rtty";
    paths = install_paths(installed);
    log = dir.path / "started.txt";
    put_version(installed, "1.0.0", "ready");
    ::setenv("ZUV_TEST_TRIAL_LOG", log.c_str(), 1);
  }
  void TearDown() override {
    end_everything();
    ::unsetenv("ZUV_TEST_TRIAL_LOG");
  }

  // Whether a process still running is one this test caused: a program installed in its folder, or
  // a restarter (a child of the old program, or of this process once the old one has ended).
  bool ours(pid_t pid) {
    std::error_code ec;
    const std::string proc = "/proc/" + std::to_string(pid);
    if (fs::read_symlink(proc + "/exe", ec).string().starts_with(dir.path.string() + "/")) return true;
    const std::string stat = slurp(proc + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream rest(stat.substr(close + 2));
    char state;
    pid_t parent = 0;
    rest >> state >> parent;
    return parent == ::getpid() || parent == old_program;
  }
  void end_everything() {
    reap_all();
    std::vector<pid_t> pids = extra;
    for (const Started& s : started()) pids.push_back(s.pid);
    for (pid_t pid : pids)
      if (!gone(pid) && ours(pid)) ::kill(pid, SIGKILL);
    within(10s, [&] {
      for (pid_t pid : pids)
        if (ours(pid) && !gone(pid)) return false;
      return true;
    });
    reap_all();
  }
  // A fresh folder with the old version installed, for one more case in the same test.
  void start_over() {
    end_everything();
    extra.clear();
    old_program = -1;
    fs::remove_all(dir.path);
    fs::create_directories(dir.path);
    SetUp();
  }

  void put_version(const fs::path& folder, const std::string& version, const std::string& role) {
    put(folder / "PACKAGE", "ZUV-RTTY " + version + " linux-x64\n");
    put(folder / "role", role + "\n");
    fs::copy_file(ZUV_TEST_TRIAL_PROGRAM, folder / "zuv-rtty", fs::copy_options::overwrite_existing);
  }

  // Version 2.0.0 with this role, installed the way an update installs it (the old one is running).
  void install_new(const std::string& role) {
    Package p;
    p.files.push_back({"zuv-rtty", slurp(ZUV_TEST_TRIAL_PROGRAM), true});
    p.files.push_back({"PACKAGE", "ZUV-RTTY 2.0.0 linux-x64\n", false});
    p.files.push_back({"role", role + "\n", false});
    auto previous = install_package(p, installed);
    ASSERT_TRUE(previous) << previous.error();
    ASSERT_EQ(install_state(paths), InstallState::unconfirmed);
  }

  // The old program: a process that starts the restarter, then ends when told to. Answers the
  // restarter's process id; `end_old` ends the old program.
  pid_t start_restarter(std::chrono::milliseconds limit) {
    int told[2], answer[2];
    EXPECT_EQ(::pipe(told), 0);
    EXPECT_EQ(::pipe(answer), 0);
    const pid_t old = ::fork();
    if (old == 0) {
      ::close(told[1]);
      ::close(answer[0]);
      auto restarter = start_after_exit(RestartPlan{paths, {}, limit});
      const pid_t r = restarter ? *restarter : -1;
      (void)!::write(answer[1], &r, sizeof r);
      char c;
      (void)!::read(told[0], &c, 1);
      ::_exit(0);
    }
    ::close(told[0]);
    ::close(answer[1]);
    pid_t restarter = -1;
    EXPECT_EQ(::read(answer[0], &restarter, sizeof restarter), static_cast<ssize_t>(sizeof restarter));
    ::close(answer[0]);
    old_program = old;
    end_old_fd = told[1];
    extra.push_back(restarter);
    return restarter;
  }
  void end_old() {
    ::close(end_old_fd);
    int status;
    ASSERT_EQ(::waitpid(old_program, &status, 0), old_program);
  }

  // A start by hand of the program in `folder`; answers its process id.
  pid_t start_by_hand(const fs::path& folder, std::chrono::milliseconds limit) {
    const std::string exe = (folder / "zuv-rtty").string(), env_limit = std::to_string(limit.count());
    ::setenv("ZUV_TEST_READY_LIMIT_MS", env_limit.c_str(), 1);
    char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ), 0);
    ::unsetenv("ZUV_TEST_READY_LIMIT_MS");
    extra.push_back(pid);
    return pid;
  }

  std::vector<Started> started() {
    std::vector<Started> out;
    std::istringstream in(slurp(log));
    Started s;
    while (in >> s.role >> s.version >> s.pid) out.push_back(s);
    return out;
  }
  // The first program that started as `role` of `version`, waited for.
  Started wait_started(const std::string& role, const std::string& version) {
    Started found;
    within(30s, [&] {
      for (const Started& s : started())
        if (s.role == role && s.version == version) {
          found = s;
          return true;
        }
      return false;
    });
    EXPECT_NE(found.pid, 0) << role << " " << version << " never started; log: " << slurp(log);
    return found;
  }

  std::string version_in(const std::string& folder) { return slurp(fs::path(folder) / "PACKAGE"); }

  test::TempDir dir;
  fs::path installed, log;
  InstallPaths paths;
  pid_t old_program = -1;
  int end_old_fd = -1;
  std::vector<pid_t> extra;
};

// The restarter killed before it could start the silent new version, or while it waits for it:
// nothing of the update runs afterwards, and whichever folder the operator starts next, the
// previous version is installed again and runs.
TEST_F(Unconfirmed, AKilledRestarterLeavesNothingRunningAndTheNextStartPutsThePreviousVersionBack) {
  for (const bool while_new_runs : {false, true})
    for (const bool from_previous : {true, false}) {
      SCOPED_TRACE(std::string(while_new_runs ? "killed while the new version runs" : "killed before it starts") +
                   (from_previous ? ", started from .previous" : ", started from the program folder"));
      start_over();
      install_new("silent");
      const pid_t restarter = start_restarter(60s);
      if (while_new_runs) {
        end_old();
        const Started silent = wait_started("silent", "2.0.0");
        ASSERT_EQ(::kill(restarter, SIGKILL), 0);
        EXPECT_TRUE(within(20s, [&] { return gone(silent.pid); })) << "the silent new version outlived its restarter";
      } else {
        ASSERT_EQ(::kill(restarter, SIGKILL), 0);
        end_old();
        EXPECT_TRUE(within(20s, [&] { return gone(restarter); }));
        EXPECT_TRUE(started().empty());
      }
      EXPECT_EQ(install_state(paths), InstallState::unconfirmed);
      EXPECT_EQ(version_in(paths.installed), "ZUV-RTTY 2.0.0 linux-x64\n");

      start_by_hand(from_previous ? fs::path(paths.previous) : installed, 3000ms);
      const Started back = wait_started("ready", "1.0.0");
      EXPECT_EQ(version_in(paths.installed), "ZUV-RTTY 1.0.0 linux-x64\n");
      EXPECT_EQ(version_in(paths.previous), "ZUV-RTTY 2.0.0 linux-x64\n");
      EXPECT_FALSE(fs::exists(paths.mark));
      for (const Started& s : started())
        if (s.role == "silent") EXPECT_TRUE(gone(s.pid)) << "a silent version still runs beside the previous one";
      EXPECT_FALSE(gone(back.pid));
    }
}

// A good new version whose restarter was killed before it started it: the next start by hand tries
// it, it comes up and is confirmed; the process started by hand leaves it running and ends.
TEST_F(Unconfirmed, AGoodVersionLeftUnstartedIsConfirmedAtTheNextStart) {
  install_new("ready");
  const pid_t restarter = start_restarter(60s);
  ASSERT_EQ(::kill(restarter, SIGKILL), 0);
  end_old();
  const pid_t by_hand = start_by_hand(installed, 60000ms);
  const Started up = wait_started("ready", "2.0.0");
  int status = -1;
  EXPECT_TRUE(within(20s, [&] { return ::waitpid(by_hand, &status, WNOHANG) == by_hand; }));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(gone(up.pid));
  EXPECT_FALSE(fs::exists(paths.mark));
  EXPECT_EQ(version_in(paths.installed), "ZUV-RTTY 2.0.0 linux-x64\n");
  EXPECT_EQ(started().size(), 1u);
}

// A new version that never says it is up is stopped at the time limit before the previous version
// starts: never two programs at once.
TEST_F(Unconfirmed, ASilentNewVersionIsStoppedBeforeThePreviousOneStartsAgain) {
  install_new("silent");
  start_restarter(4000ms);
  end_old();
  const Started silent = wait_started("silent", "2.0.0");
  const Started back = wait_started("ready", "1.0.0");
  EXPECT_TRUE(gone(silent.pid)) << "the silent new version still runs beside the previous one";
  EXPECT_FALSE(gone(back.pid));
  EXPECT_EQ(version_in(paths.installed), "ZUV-RTTY 1.0.0 linux-x64\n");
  EXPECT_FALSE(fs::exists(paths.mark));
}

TEST_F(Unconfirmed, ANewVersionThatComesUpIsConfirmedAndTheRestarterEnds) {
  install_new("ready");
  const pid_t restarter = start_restarter(60s);
  end_old();
  const Started up = wait_started("ready", "2.0.0");
  EXPECT_TRUE(within(20s, [&] { return gone(restarter); }));
  EXPECT_FALSE(gone(up.pid)) << "the new version ended with its restarter";
  EXPECT_FALSE(fs::exists(paths.mark));
  EXPECT_EQ(version_in(paths.installed), "ZUV-RTTY 2.0.0 linux-x64\n");
}

// Every state a kill can leave between the steps of an installation and of putting it back reads
// clearly, and a second update waits until the first is settled.
TEST_F(Unconfirmed, EveryStepOfTheMarkReadsClearly) {
  const fs::path staging = paths.previous;
  put_version(staging, "2.0.0", "ready");
  // Marked, not yet exchanged: the old version is installed; the stale mark goes.
  ASSERT_TRUE(mark_unconfirmed(paths, staging));
  EXPECT_EQ(install_state(paths), InstallState::confirmed);
  EXPECT_FALSE(fs::exists(paths.mark));
  EXPECT_FALSE(put_previous_back(paths));
  EXPECT_EQ(version_in(paths.installed), "ZUV-RTTY 1.0.0 linux-x64\n");

  // Marked and exchanged: unconfirmed until settled, and no second installation meanwhile.
  ASSERT_TRUE(mark_unconfirmed(paths, staging));
  ASSERT_TRUE(exchange_folders(staging, installed));
  EXPECT_EQ(install_state(paths), InstallState::unconfirmed);
  EXPECT_EQ(install_state(paths), InstallState::unconfirmed);
  Package p;
  p.files.push_back({"zuv-rtty", "x", true});
  p.files.push_back({"PACKAGE", "ZUV-RTTY 3.0.0 linux-x64\n", false});
  p.files.push_back({"role", "ready\n", false});
  EXPECT_EQ(install_package(p, installed).error(),
            "could not install the update: the last update has not been confirmed yet; start ZUV-RTTY again");
  EXPECT_EQ(version_in(paths.previous), "ZUV-RTTY 1.0.0 linux-x64\n");

  // Put back, killed before the mark went: the previous version is installed; the mark is stale.
  ASSERT_TRUE(exchange_folders(staging, installed));
  EXPECT_EQ(install_state(paths), InstallState::confirmed);
  EXPECT_FALSE(fs::exists(paths.mark));
  EXPECT_EQ(version_in(paths.installed), "ZUV-RTTY 1.0.0 linux-x64\n");

  // Confirming twice, or a damaged mark: settled, nothing exchanged.
  ASSERT_TRUE(mark_unconfirmed(paths, staging));
  ASSERT_TRUE(exchange_folders(staging, installed));
  confirm_install(paths);
  confirm_install(paths);
  EXPECT_EQ(install_state(paths), InstallState::confirmed);
  EXPECT_EQ(version_in(paths.installed), "ZUV-RTTY 2.0.0 linux-x64\n");
  put(paths.mark, "ZUV-RTTY unconfirmed install 1 2 3\n");
  EXPECT_FALSE(put_previous_back(paths));
  EXPECT_FALSE(fs::exists(paths.mark));
  EXPECT_EQ(version_in(paths.installed), "ZUV-RTTY 2.0.0 linux-x64\n");
}

TEST(InstallPaths, EitherFolderOfAnInstallationNamesTheSame) {
  const InstallPaths a = install_paths_of("/home/u/opt/zuv-rtty");
  const InstallPaths b = install_paths_of("/home/u/opt/.zuv-rtty.previous");
  EXPECT_EQ(a.installed, "/home/u/opt/zuv-rtty");
  EXPECT_EQ(a.previous, "/home/u/opt/.zuv-rtty.previous");
  EXPECT_EQ(a.mark, "/home/u/opt/.zuv-rtty.unconfirmed");
  EXPECT_EQ(a.program, "/home/u/opt/zuv-rtty/zuv-rtty");
  EXPECT_EQ(b.installed, a.installed);
  EXPECT_EQ(b.mark, a.mark);
  EXPECT_EQ(install_paths_of("/home/u/opt/.previous").installed, "/home/u/opt/.previous");
}

}  // namespace
}  // namespace zuv::updater
