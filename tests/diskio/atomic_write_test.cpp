// The atomic writer: its steps in their order (write, fsync of the temporary file, rename, fsync of
// the folder), and what each failing step leaves behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "file_ops_probe.h"

namespace zuv {
namespace {

namespace fs = std::filesystem;
using diskio::write_file_atomic;
using test::FileOpsProbe;

class AtomicWrite : public ::testing::Test {
 protected:
  fs::path dir = fs::temp_directory_path() / ("zuv-diskio-" + std::to_string(::getpid()));
  fs::path target = dir / "index.json";
  fs::path tmp = dir / "index.json.tmp";

  void SetUp() override {
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(target) << "old";
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string content() {
    std::ifstream in(target);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
};

TEST_F(AtomicWrite, StepsInOrder) {
  FileOpsProbe probe;
  ASSERT_TRUE(write_file_atomic(target, "new").ok());
  const std::string t = tmp.string(), d = dir.string();
  EXPECT_EQ(probe.steps(), (std::vector<std::string>{"open " + t, "write " + t, "fsync " + t, "close " + t,
                                                     "rename " + t + " " + target.string(), "open " + d, "fsync " + d,
                                                     "close " + d}));
  EXPECT_EQ(content(), "new");
}

TEST_F(AtomicWrite, FailingStepIsReportedAndKeepsTheTarget) {
  const std::string t = tmp.string(), d = dir.string();
  struct Case {
    std::string step;
    int err;
    std::string error;
    std::string left;  // the target's content afterwards
  };
  const Case cases[] = {
      {"open " + t, EACCES, "write " + t + ": Permission denied", "old"},
      {"write " + t, ENOSPC, "write " + t + ": No space left on device", "old"},
      {"fsync " + t, EIO, "write " + t + ": Input/output error", "old"},
      {"close " + t, EIO, "write " + t + ": Input/output error", "old"},
      {"rename " + t + " " + target.string(), EXDEV, "rename to " + target.string() + ": Invalid cross-device link",
       "old"},
      // The rename is done but not yet safe on the disk: the caller must not report success.
      {"fsync " + d, EIO, "rename to " + target.string() + ": Input/output error", "new"},
  };
  for (const Case& c : cases) {
    std::ofstream(target) << "old";
    FileOpsProbe probe;
    probe.fail_when([&](const std::string& step) { return step == c.step; }, c.err);
    const Status s = write_file_atomic(target, "new");
    ASSERT_FALSE(s.ok()) << c.step;
    EXPECT_EQ(s.error(), c.error);
    EXPECT_EQ(content(), c.left) << c.step;
    EXPECT_FALSE(fs::exists(tmp)) << c.step;
  }
}

TEST_F(AtomicWrite, DownloadsLandThroughTheirOwnTemporaryFile) {
  const fs::path part = dir / "setup.exe.part";
  FileOpsProbe probe;
  probe.fail_when([&](const std::string& step) { return step == "fsync " + part.string(); }, EIO);
  const Status s = diskio::write_file_atomic_via(dir / "setup.exe", part, "bytes");
  EXPECT_EQ(s.error(), "write " + part.string() + ": Input/output error");
  EXPECT_FALSE(fs::exists(dir / "setup.exe"));
}

}  // namespace
}  // namespace zuv
