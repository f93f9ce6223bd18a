// Installing a package into a program folder, and what's new at start-up, on real files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "../diskio/file_ops_probe.h"
#include "../ipc/test_shell_fixture.h"
#include "tar_builder.h"
#include "test_files.h"
#include "updater/install.h"
#include "updater/whats_new.h"

namespace zuv::updater {
namespace {

using test::put;
using test::slurp;
using test::TempDir;

class InstallPackage : public ::testing::Test {
 protected:
  void SetUp() override {
    program = dir.path / "opt" / "zuv-rtty";
    put(program / "zuv-rtty", "old program");
    put(program / "PACKAGE", "ZUV-RTTY 2.1.9 linux-x64\n");
    put(program / "resources" / "WHATS-NEW.txt", "old notes");
    fs::permissions(program, fs::perms(0750));
  }
  Package package(std::vector<test::TarEntry> extra = {}) {
    auto p = read_package(test::gzip_of(test::tar_of(test::package_entries("new program", extra))));
    EXPECT_TRUE(p) << p.error();
    return *p;
  }
  TempDir dir;
  fs::path program;
};

TEST_F(InstallPackage, TheNewVersionTakesThePlaceOfTheOldInOneStep) {
  // What an earlier update left beside the folder goes.
  put(dir.path / "opt" / ".zuv-rtty.previous" / "zuv-rtty", "two versions ago");
  auto previous = install_package(package(), program);
  ASSERT_TRUE(previous) << previous.error();
  EXPECT_EQ(*previous, dir.path / "opt" / ".zuv-rtty.previous");
  EXPECT_EQ(slurp(program / "zuv-rtty"), "new program");
  EXPECT_EQ(slurp(program / "resources" / "WHATS-NEW.txt"), "notes\n");
  EXPECT_EQ(slurp(program / "PACKAGE"), "ZUV-RTTY 9.9.9 linux-x64\n");
  EXPECT_EQ(slurp(*previous / "zuv-rtty"), "old program");
  struct stat st {};
  ASSERT_EQ(stat((program / "zuv-rtty").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  ASSERT_EQ(stat((program / "PACKAGE").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_EQ(stat(program.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);  // the folder keeps the rights the operator gave it

  // And back: the two folders trade places again.
  ASSERT_TRUE(exchange_folders(*previous, program));
  EXPECT_EQ(slurp(program / "zuv-rtty"), "old program");
}

TEST_F(InstallPackage, APackageThatCannotBeWrittenLeavesTheOldProgramAsItWas) {
  // "lib" is a file, and then a folder with a file in it.
  auto previous = install_package(package({{"zuv-rtty/lib", "x"}, {"zuv-rtty/lib/x.so", "y"}}), program);
  ASSERT_FALSE(previous);
  EXPECT_EQ(previous.error(), "could not install the update: lib: not a folder");
  EXPECT_EQ(slurp(program / "zuv-rtty"), "old program");
  EXPECT_EQ(slurp(program / "resources" / "WHATS-NEW.txt"), "old notes");
  EXPECT_FALSE(fs::exists(dir.path / "opt" / ".zuv-rtty.previous"));
}

// The update exchanges the whole folder: one the user shares with other files (the package
// unpacked into ~/bin) is refused, and nothing of it moves.
TEST_F(InstallPackage, OnlyAFolderHoldingNothingButItsPackageIsUpdated) {
  put(program / "notes-of-mine.txt", "mine");
  auto refused = install_package(package(), program);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "cannot update this copy: " + program.string() +
                                 " holds notes-of-mine.txt, which is not part of ZUV-RTTY (an update replaces the whole "
                                 "folder: unpack the package into a folder of its own)");
  EXPECT_EQ(slurp(program / "zuv-rtty"), "old program");
  EXPECT_EQ(slurp(program / "notes-of-mine.txt"), "mine");
  EXPECT_FALSE(fs::exists(dir.path / "opt" / ".zuv-rtty.previous"));
  fs::remove(program / "notes-of-mine.txt");
  fs::create_directories(program / "resources" / "mine");
  EXPECT_NE(install_package(package(), program).error().find(" holds resources/mine/, which is not part"), std::string::npos);
  fs::remove(program / "resources" / "mine");

  // A folder whose PACKAGE lists its files may hold exactly those, also ones the new version drops.
  put(program / "lib" / "old.so", "old library");
  put(program / "PACKAGE", "ZUV-RTTY 2.1.9 linux-x64\nPACKAGE\nlib/\nlib/old.so\nresources/\nresources/WHATS-NEW.txt\nzuv-rtty\n");
  put(program / "lib" / "other.so", "not listed");
  EXPECT_NE(install_package(package(), program).error().find(" holds lib/other.so, which is not part"), std::string::npos);
  fs::remove(program / "lib" / "other.so");
  auto previous = install_package(package(), program);
  ASSERT_TRUE(previous) << previous.error();
  EXPECT_EQ(slurp(*previous / "lib" / "old.so"), "old library");
  EXPECT_EQ(slurp(program / "zuv-rtty"), "new program");
}

TEST(InstalledProgram, ABuildThatWasNotInstalledFromAPackageIsNotUpdated) {
  auto folder = installed_program_folder();
  ASSERT_FALSE(folder);
  EXPECT_TRUE(folder.error().starts_with("cannot update this copy: ")) << folder.error();
  EXPECT_TRUE(folder.error().ends_with(" was not installed from a ZUV-RTTY package")) << folder.error();
}

// What's new, seen through the log: whether the check decides to show the notes. (Opening them
// with the real program and its resources is the round trip's test.)
class WhatsNew : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", dir.path.c_str(), 1);
    data = dir.path / "zuv-rtty";
    old_logger = spdlog::default_logger();
    auto logger = std::make_shared<spdlog::logger>("test", std::make_shared<spdlog::sinks::ostream_sink_mt>(log));
    logger->set_pattern("%l %v");
    logger->set_level(spdlog::level::info);
    spdlog::set_default_logger(logger);
  }
  void TearDown() override {
    spdlog::set_default_logger(old_logger);
    ::unsetenv("XDG_DATA_HOME");
  }
  std::string run_check() {
    log.str("");
    test::TestShell shell(false);
    whats_new_check(shell.app());
    return log.str();
  }
  TempDir dir;
  fs::path data;
  std::ostringstream log;
  std::shared_ptr<spdlog::logger> old_logger;
};

TEST_F(WhatsNew, NotesOnceAfterEachChangeOfVersionNeverAtTheFirstStart) {
  const std::string running = test::TestShell(false).app().package_version();
  const std::string shown = "info update: new version, showing what's new from=2.1.8 to=" + running + "\n" +
                            "warning update: what's new: WHATS-NEW.txt not found\n";
  EXPECT_EQ(run_check(), "");  // first start: no file yet, nothing shown
  EXPECT_EQ(slurp(data / "last_version.txt"), running);
  EXPECT_EQ(run_check(), "");

  put(data / "last_version.txt", running + "\r\n");
  EXPECT_EQ(run_check(), "");
  put(data / "last_version.txt", "2.1.8");
  EXPECT_EQ(run_check(), shown);
  EXPECT_EQ(run_check(), "");  // the next start of the same version
  put(data / "last_version.txt", "");
  EXPECT_EQ(run_check(), "info update: new version, showing what's new from= to=" + running + "\n" +
                             "warning update: what's new: WHATS-NEW.txt not found\n");
  put(data / "last_version.txt", "9.0.0");  // a downgrade shows them too
  EXPECT_NE(run_check().find("from=9.0.0"), std::string::npos);
  put(data / "last_version.txt", "caf\xE9");  // not UTF-8: as if there were no earlier version
  EXPECT_EQ(run_check(), "");
  EXPECT_EQ(slurp(data / "last_version.txt"), running);
}

TEST_F(WhatsNew, AVersionThatCannotBeRecordedIsAWarningAndTheCheckGoesOn) {
  put(data / "last_version.txt", "2.1.8");
  test::FileOpsProbe probe;
  probe.refuse_temporary_of(data / "last_version.txt", EACCES);
  const std::string out = run_check();
  EXPECT_NE(out.find("warning update: cannot record version: write "), std::string::npos) << out;
  EXPECT_NE(out.find("info update: new version, showing what's new from=2.1.8"), std::string::npos) << out;
}

TEST(WhatsNewOpen, AMissingNotesFileIsNamedNotItsPath) {
  test::TestShell shell(false);
  EXPECT_EQ(open_whats_new(shell.app()).error(), "WHATS-NEW.txt not found");
}

}  // namespace
}  // namespace zuv::updater
