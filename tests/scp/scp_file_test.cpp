/*
 * Loads call lists from disk into a store and compares the reply, the status and the stored calls.
 * A successful load replaces the list and records the file path and date, even when the file holds
 * no calls. A load that fails must leave the previous list and status in place, so those tests
 * take a status snapshot first and compare it afterwards. The fixture gives each test its own
 * directory, and the tests outside it need no files of their own.
 */
#include "scp/scp_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "scp/scp_commands.h"

namespace zuv {
namespace {

namespace fs = std::filesystem;

class ScpFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep parallel runs out of each other's directory.
    dir_ = fs::temp_directory_path() / ("zuv_scp_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string write(const std::string& name, const std::string& content) {
    const auto p = dir_ / name;
    // The temporary stream closes at the end of the statement, so the content is on disk before
    // the path is returned. Binary mode keeps CRLF and invalid bytes as given.
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }
  fs::path dir_;
};

TEST_F(ScpFile, LoadsCallsOnlyAndReportsPathAndDate) {
  auto store = scp_store_new();
  // Seven lines give two calls: comments, the blank line and BAD-1 are skipped, w1aw is
  // upper-cased and the second K1ABC is dropped.
  const std::string path = write("MASTER.SCP", "# Release\r\n!x\r\n\r\nK1ABC\r\nw1aw\r\nK1ABC\r\nBAD-1\r\n");
  auto reply = scp_load_file(*store, path);
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ((*reply)["count"], 2);
  EXPECT_EQ((*reply)["source"], "file:" + path);
  const std::string date = (*reply)["date"];
  EXPECT_TRUE(std::regex_match(date, std::regex(R"(\d{4}-\d{2}-\d{2})"))) << date;
  EXPECT_EQ(store->calls, (std::vector<std::string>{"K1ABC", "W1AW"}));
  EXPECT_EQ(*scp_status(*store), *reply);
}

TEST_F(ScpFile, FailuresLeaveTheListAsItWas) {
  auto store = scp_store_new();
  const ScpStatus before = scp_status_snapshot(*store);
  // The byte FF cannot occur in UTF-8. One such line refuses the whole file, including the valid
  // call before it.
  const std::string bad = write("bad.scp", "K1ABC\n\xFF\xFE\n");
  auto r1 = scp_load_file(*store, bad);
  ASSERT_FALSE(r1.ok());
  EXPECT_EQ(r1.error(), "scp load " + bad + ": stream did not contain valid UTF-8");
  const std::string missing = (dir_ / "none.scp").string();
  auto r2 = scp_load_file(*store, missing);
  ASSERT_FALSE(r2.ok());
  EXPECT_EQ(r2.error(), "scp load " + missing + ": No such file or directory");
  auto r3 = scp_load_file(*store, dir_.string());
  EXPECT_FALSE(r3.ok());
  EXPECT_EQ(scp_status_snapshot(*store), before);
  // K1AR belongs to the starter list, which must still answer after three failed loads.
  EXPECT_TRUE(scp_contains(*store, "K1AR"));
}

TEST_F(ScpFile, AnOversizedFileIsRefusedUnread) {
  auto store = scp_store_new();
  const ScpStatus before = scp_status_snapshot(*store);
  const std::string big = write("huge.scp", "K1ABC\n");
  // One byte over the limit, the smallest size that is refused.
  fs::resize_file(big, kMaxScpFileBytes + 1);  // sparse: nothing is written
  auto r = scp_load_file(*store, big);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "scp load " + big + ": file too large (" + std::to_string(kMaxScpFileBytes + 1) + " bytes)");
  EXPECT_EQ(scp_status_snapshot(*store), before);
}

TEST_F(ScpFile, AFileWithoutCallsEmptiesTheList) {
  auto store = scp_store_new();
  // Having no calls is no error: the load succeeds and the starter list is gone.
  ASSERT_TRUE(scp_load_file_task(*store, write("empty.scp", "# nothing\n\n")).ok());
  EXPECT_EQ(scp_status_snapshot(*store).count, 0u);
  EXPECT_FALSE(scp_contains(*store, "K1AR"));
}

TEST(ScpDate, UnixSecondsToDateText) {
  EXPECT_EQ(date_text_from_unix(0), "1970-01-01");
  // A leap day in a century year that is divisible by 400. The next value lies at 22:13:20 UTC, so
  // the time of day must be dropped.
  EXPECT_EQ(date_text_from_unix(951782400), "2000-02-29");
  EXPECT_EQ(date_text_from_unix(1700000000), "2023-11-14");
}

TEST(ScpRealFile, LoadsDebiansMasterScp) {
  const std::string path = "/usr/share/hamradio-files/MASTER.SCP";
  // The list comes from a system package, so the test is skipped where that is absent.
  if (!fs::exists(path)) GTEST_SKIP() << "hamradio-files is not installed";
  auto store = scp_store_new();
  ASSERT_TRUE(scp_load_file_task(*store, path).ok());
  EXPECT_GT(scp_status_snapshot(*store).count, 50000u);
  EXPECT_TRUE(std::is_sorted(store->calls.begin(), store->calls.end()));
}

}  // namespace
}  // namespace zuv
