// The atomic writer: its steps in their order (write, fsync of the temporary file, rename, fsync of
// the folder), what each failing step leaves behind, and that every write has a temporary file of
// its own that nobody else can have put in its way.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "../common/temp_dir.h"
#include "file_ops_probe.h"

namespace zuv {
namespace {

namespace fs = std::filesystem;
using diskio::write_file_atomic;
using test::FileOpsProbe;

using test::slurp;

// The names in the folder other than the ones given.
std::vector<std::string> others(const fs::path& dir, std::set<std::string> known) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (!known.contains(e.path().filename().string())) out.push_back(e.path().filename().string());
  return out;
}

class AtomicWrite : public ::testing::Test {
 protected:
  test::TempDir tmpdir;
  fs::path dir = tmpdir.path;
  fs::path target = dir / "index.json";

  void SetUp() override { std::ofstream(target) << "old"; }
  std::string content() { return slurp(target); }
  // The temporary file a probed write used: the path of its first "open".
  static std::string temporary_of(const std::vector<std::string>& steps) {
    return steps.empty() ? std::string() : steps.front().substr(5);
  }
};

TEST_F(AtomicWrite, StepsInOrder) {
  FileOpsProbe probe;
  ASSERT_TRUE(write_file_atomic(target, "new").ok());
  const auto steps = probe.steps();
  const std::string t = temporary_of(steps), d = dir.string();
  const std::string base = target.string() + ".tmp.";
  ASSERT_TRUE(t.starts_with(base)) << t;
  EXPECT_TRUE(std::regex_match(t.substr(base.size()), std::regex("[A-Za-z0-9]{6}"))) << t;
  EXPECT_EQ(steps, (std::vector<std::string>{"open " + t, "write " + t, "fsync " + t, "close " + t,
                                             "rename " + t + " " + target.string(), "open " + d, "fsync " + d,
                                             "close " + d}));
  EXPECT_EQ(content(), "new");
}

TEST_F(AtomicWrite, FailingStepIsReportedAndKeepsTheTarget) {
  struct Case {
    std::string step;  // the kind of step that fails, on the temporary file unless said otherwise
    int err;
    std::string reason;
    bool on_target;    // the error names the target ("rename to"), not the temporary file ("write")
    std::string left;  // the target's content afterwards
  };
  const Case cases[] = {
      {"open", EACCES, "Permission denied", false, "old"},
      {"write", ENOSPC, "No space left on device", false, "old"},
      {"fsync", EIO, "Input/output error", false, "old"},
      {"close", EIO, "Input/output error", false, "old"},
      {"rename", EXDEV, "Invalid cross-device link", true, "old"},
      // The rename is done but not yet safe on the disk: the caller must not report success.
      {"fsync folder", EIO, "Input/output error", true, "new"},
  };
  for (const Case& c : cases) {
    std::ofstream(target) << "old";
    FileOpsProbe probe;
    probe.fail_when(
        [&](const std::string& step) {
          if (c.step == "fsync folder") return step == "fsync " + dir.string();
          return step.starts_with(c.step + " " + target.string() + ".tmp.");
        },
        c.err);
    const Status s = write_file_atomic(target, "new");
    ASSERT_FALSE(s.ok()) << c.step;
    const std::string named = c.on_target ? "rename to " + target.string() : "write " + temporary_of(probe.steps());
    EXPECT_EQ(s.error(), named + ": " + c.reason);
    EXPECT_EQ(content(), c.left) << c.step;
    EXPECT_EQ(others(dir, {"index.json"}), std::vector<std::string>{}) << c.step;  // no temporary file left
  }
}

TEST_F(AtomicWrite, DownloadsLandThroughTheirOwnTemporaryFile) {
  const fs::path part = dir / "setup.exe.part";
  FileOpsProbe probe;
  probe.fail_when([&](const std::string& step) { return step.starts_with("fsync " + part.string() + "."); }, EIO);
  const Status s = diskio::write_file_atomic_via(dir / "setup.exe", part, "bytes");
  const std::string t = temporary_of(probe.steps());
  EXPECT_TRUE(t.starts_with(part.string() + ".")) << t;
  EXPECT_EQ(s.error(), "write " + t + ": Input/output error");
  EXPECT_FALSE(fs::exists(dir / "setup.exe"));
}

// Whatever somebody put where the temporary file of a write used to be ("<target>.tmp"): a link
// to another file, a FIFO (with a reader, so that opening it would not even wait), a file. None of
// them is opened or changed, and each target ends as a regular file with the new content.
TEST_F(AtomicWrite, PlantedNamesAreNeverOpened) {
  const fs::path victim = dir / "victim";
  std::ofstream(victim) << "precious";
  fs::create_symlink(victim, dir / "index.json.tmp");
  ASSERT_EQ(::mkfifo((dir / "fifo.json.tmp").c_str(), 0600), 0);
  const int reader = ::open((dir / "fifo.json.tmp").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::ofstream(dir / "file.json.tmp") << "someone's";

  for (const char* name : {"index.json", "fifo.json", "file.json"}) {
    ASSERT_TRUE(write_file_atomic(dir / name, "new").ok()) << name;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / name))) << name;
    EXPECT_EQ(slurp(dir / name), "new") << name;
  }
  EXPECT_EQ(slurp(victim), "precious");
  EXPECT_TRUE(fs::is_symlink(dir / "index.json.tmp"));
  char c;
  EXPECT_LE(::read(reader, &c, 1), 0);  // nothing came through the FIFO
  ::close(reader);
  EXPECT_TRUE(fs::is_fifo(dir / "fifo.json.tmp"));
  EXPECT_EQ(slurp(dir / "file.json.tmp"), "someone's");
}

// Something planted at the very name the writer drew, between the draw and the open: a file of
// somebody else's, a link to a file worth having. The writer takes another name and leaves both as
// they were.
TEST_F(AtomicWrite, WhatIsPlantedAtTheDrawnNameIsNeverUsed) {
  const fs::path victim = dir / "victim";
  std::ofstream(victim) << "precious";
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "a link" : "a file");
    std::string planted;
    {
      FileOpsProbe probe;
      probe.before_open([&](const std::string& path) {
        if (!planted.empty() || !path.starts_with(target.string() + ".tmp.")) return;
        planted = path;
        if (link) fs::create_symlink(victim, path);
        else std::ofstream(path) << "someone's";
      });
      ASSERT_TRUE(write_file_atomic(target, "new").ok());
    }
    ASSERT_FALSE(planted.empty());
    EXPECT_EQ(content(), "new");
    EXPECT_EQ(slurp(victim), "precious");
    if (link) EXPECT_TRUE(fs::is_symlink(planted));
    else EXPECT_EQ(slurp(planted), "someone's");
    fs::remove(planted);
  }
}

TEST_F(AtomicWrite, ANameInUseIsSkippedForANewOne) {
  {
    FileOpsProbe probe;
    int refused = 0;
    probe.fail_when([&](const std::string& step) { return step.starts_with("open " + target.string()) && refused++ < 3; },
                    EEXIST);
    ASSERT_TRUE(write_file_atomic(target, "new").ok());
    std::set<std::string> opened;
    for (const auto& step : probe.steps())
      if (step.starts_with("open " + target.string())) opened.insert(step);
    EXPECT_EQ(opened.size(), 4u);  // four different names
    EXPECT_EQ(content(), "new");
  }
  // Every name taken: the writer gives up with a clear error and touches nothing.
  FileOpsProbe probe;
  probe.fail_when([&](const std::string& step) { return step.starts_with("open " + target.string()); }, EEXIST);
  const Status s = write_file_atomic(target, "newer");
  ASSERT_FALSE(s.ok());
  EXPECT_TRUE(s.error().starts_with("write " + target.string() + ".tmp.")) << s.error();
  EXPECT_TRUE(s.error().ends_with(": File exists")) << s.error();
  EXPECT_EQ(content(), "new");
}

// Writers of one target at the same time: each write succeeds, and the target always holds one
// whole write, never a mix or a half.
TEST_F(AtomicWrite, WritersOfOneTargetNeverMeet) {
  constexpr int kWriters = 4, kRounds = 60;
  std::vector<std::string> contents;
  for (int w = 0; w < kWriters; ++w) contents.push_back(std::string(200000 + w * 1000, static_cast<char>('a' + w)));
  std::atomic<int> failures{0};
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread watcher([&] {
    while (!done) {
      const std::string now = slurp(target);
      if (now != "old" && std::find(contents.begin(), contents.end(), now) == contents.end()) ++torn;
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      for (int r = 0; r < kRounds; ++r)
        if (!write_file_atomic(target, contents[w]).ok()) ++failures;
    });
  for (auto& t : writers) t.join();
  done = true;
  watcher.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(torn, 0);
  EXPECT_NE(std::find(contents.begin(), contents.end(), content()), contents.end());
  EXPECT_EQ(others(dir, {"index.json"}), std::vector<std::string>{});
}

TEST_F(AtomicWrite, TheReplacementKeepsTheTargetsPermissions) {
  const mode_t old_mask = ::umask(022);
  for (mode_t mode : {mode_t{0600}, mode_t{0666}, mode_t{0640}}) {
    fs::permissions(target, static_cast<fs::perms>(mode));
    ASSERT_TRUE(write_file_atomic(target, "new").ok());
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode);
  }
  fs::remove(target);
  ASSERT_TRUE(write_file_atomic(target, "new").ok());  // a new file: the usual mode
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ::umask(old_mask);
}

}  // namespace
}  // namespace zuv
