// Radio-spot registry and its file, without a radio.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "../diskio/file_ops_probe.h"
#include "fixture.h"
#include "log_capture.h"
#include "radio_spots/radio_ops.h"
#include "radio_spots/registry.h"

namespace zuv {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  return out;
}

class Spots : public ::testing::Test {
 protected:
  fs::path dir;
  void SetUp() override {
    radio_spot_reset_for_tests();
    dir = fs::temp_directory_path() / ("zuv-spots-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    radio_spot_reset_for_tests();
    fs::remove_all(dir);
  }
};

TEST_F(Spots, KeysAndTexts) {
  EXPECT_EQ(radio_spot_key(" ab1cd\u00a0\t"), "AB1CD");
  EXPECT_EQ(radio_spot_key("dl/ab1cd/p"), "DL/AB1CD/P");
  EXPECT_EQ(radio_spot_clean_text("RTTY, de; X"), "RTTY  de  X");
  EXPECT_EQ(radio_spot_clean_text(" ,; "), "");
  for (auto k : {"AB", "A,B1", "AB;C", "AB\nC", "AB\x01X"}) EXPECT_FALSE(radio_spot_key_ok(k)) << k;
  EXPECT_TRUE(radio_spot_key_ok("W1AW"));
}

TEST_F(Spots, OwnersShareACall) {
  EXPECT_TRUE(radio_spot_add("main", "AB1CD"));
  EXPECT_FALSE(radio_spot_add("main", "AB1CD"));
  EXPECT_TRUE(radio_spot_add("bandmap", "AB1CD"));
  EXPECT_FALSE(radio_spot_remove("AB1CD", "main"));
  EXPECT_FALSE(radio_spot_remove("NOPE", "main"));
  EXPECT_TRUE(radio_spot_remove("AB1CD", "bandmap"));
  EXPECT_TRUE(radio_spot_snapshot().empty());
}

TEST_F(Spots, FileFollowsRegistryAndIsSetOnce) {
  radio_spot_path(dir);
  radio_spot_path(dir / "other");
  EXPECT_EQ(radio_spot_file(), dir / "spots_on_radio.txt");
  radio_spot_add("main", "K1ABC");
  radio_spot_add("main", "W1AW");
  radio_spot_persist();
  EXPECT_EQ(slurp(dir / "spots_on_radio.txt"), "K1ABC\nW1AW");
  EXPECT_EQ(files_in(dir), std::vector<std::string>{"spots_on_radio.txt"});
  EXPECT_EQ(radio_spot_take_all(), (std::vector<std::string>{"K1ABC", "W1AW"}));
  radio_spot_persist();
  EXPECT_EQ(slurp(dir / "spots_on_radio.txt"), "");
}

// A rewrite that cannot reach the disk leaves the file as it was (the failure is not shown: the
// registry is the truth while the program runs).
TEST_F(Spots, FileThatCannotBeSyncedKeepsItsContent) {
  radio_spot_path(dir);
  radio_spot_add("main", "K1ABC");
  radio_spot_persist();
  radio_spot_add("main", "W1AW");
  {
    test::FileOpsProbe probe;
    probe.fail_when([](const std::string& step) { return step.starts_with("fsync ") && step.find(".tmp.") != std::string::npos; }, EIO);
    radio_spot_persist();
    EXPECT_FALSE(probe.steps().empty());
  }
  EXPECT_EQ(slurp(dir / "spots_on_radio.txt"), "K1ABC");
  EXPECT_EQ(files_in(dir), std::vector<std::string>{"spots_on_radio.txt"});
}

// Spots come and go from several tasks at once: every rewrite succeeds (no two share a temporary
// file), and when they are done the file lists exactly the registered calls, whichever rewrite
// finished last.
TEST_F(Spots, RewritesAtTheSameTimeLeaveTheLatestList) {
  test::LogCapture log;
  radio_spot_path(dir);
  std::vector<std::thread> owners;
  for (int t = 0; t < 6; ++t)
    owners.emplace_back([t] {
      for (int i = 0; i < 40; ++i) {
        const std::string call = "K" + std::to_string(t) + "A" + std::string(1, static_cast<char>('A' + i % 26)) +
                                 std::to_string(i);
        if (radio_spot_add("main", call)) radio_spot_persist();
        if (i % 3 == 0 && radio_spot_remove(call, "main")) radio_spot_persist();
      }
    });
  for (auto& t : owners) t.join();
  EXPECT_EQ(log.count("radio spots:"), 0u);
  std::string want;
  for (const auto& call : radio_spot_snapshot()) want += (want.empty() ? "" : "\n") + call;
  EXPECT_EQ(slurp(dir / "spots_on_radio.txt"), want);
  EXPECT_EQ(files_in(dir), std::vector<std::string>{"spots_on_radio.txt"});
}

TEST_F(Spots, StaleCallsFromADamagedFile) {
  const std::string file = "W1AW\r\n  xx  \r\n\r\nK1ABC\r\nEVIL;trx:0,true\nA,B,C\nAB\x07Z\nW1AW";
  EXPECT_EQ(radio_spot_stale_calls(file, {"K1ABC"}), (std::vector<std::string>{"W1AW", "W1AW"}));
}

TEST_F(Spots, CommandsWithoutRadio) {
  test::Runtime rt;
  TciClient client(nullptr, nullptr, nullptr);
  radio_spot_path(dir);
  EXPECT_EQ(rt.run(radio_spot(client, "main", "ab", 7040000, 1, "")).error(), "bad spot");
  EXPECT_EQ(rt.run(radio_spot(client, "main", "ab1;cd", 7040000, 1, "")).error(), "bad spot");
  EXPECT_EQ(rt.run(radio_spot(client, "main", "ab1cd", 0, 1, "")).error(), "bad spot");
  EXPECT_FALSE(fs::exists(dir / "spots_on_radio.txt"));
  // Not connected: the spot stays registered (the page sends it again later).
  EXPECT_EQ(rt.run(radio_spot(client, "main", " ab1cd ", 7040000, 6086778, "x")).error(), "TCI not connected");
  EXPECT_TRUE(test::eventually([&] { return slurp(dir / "spots_on_radio.txt") == "AB1CD"; }));
  EXPECT_TRUE(rt.run(radio_spot_delete(client, "main", "never")).ok());
  EXPECT_EQ(rt.run(radio_spot_delete(client, "main", "ab1cd")).error(), "TCI not connected");
  EXPECT_TRUE(test::eventually([&] { return slurp(dir / "spots_on_radio.txt").empty(); }));
}

// A burst of spots (a cluster flood) rewrites the file now and then, not once per spot, and the
// file ends with every call.
TEST_F(Spots, BurstOfSpotsRewritesTheFileNowAndThen) {
  test::Runtime rt;
  TciClient client(nullptr, nullptr, nullptr);
  radio_spot_path(dir);
  const fs::path file = dir / "spots_on_radio.txt";
  {
    test::FileOpsProbe probe;
    for (int i = 0; i < 500; ++i) (void)rt.run(radio_spot(client, "main", "K" + std::to_string(i) + "AB", 7040000, 1, ""));
    for (int i = 0; i < 500; i += 2) (void)rt.run(radio_spot_delete(client, "main", "K" + std::to_string(i) + "AB"));
    std::string listed;
    for (const auto& call : radio_spot_snapshot()) listed += (listed.empty() ? "" : "\n") + call;
    ASSERT_TRUE(test::eventually([&] { return slurp(file) == listed; })) << slurp(file);
    std::size_t rewrites = 0;
    for (const auto& step : probe.steps()) rewrites += step.starts_with("rename ");
    EXPECT_GE(rewrites, 1u);
    EXPECT_LT(rewrites, 75u) << "one rewrite per spot";
  }
}

TEST_F(Spots, ShutdownWaits) {
  EXPECT_EQ(shutdown_tidy_wait(0, false).count(), 0);
  EXPECT_EQ(shutdown_tidy_wait(1, false).count(), 122);
  EXPECT_EQ(shutdown_tidy_wait(3, true).count(), 466);
  EXPECT_EQ(shutdown_tidy_wait(3, false).count(), 166);
  EXPECT_EQ(shutdown_tidy_wait(250, false).count(), 4100);
  EXPECT_EQ(shutdown_tidy_wait(0, true).count(), 400);

  test::Runtime rt;
  TciClient client(nullptr, nullptr, nullptr);
  radio_spot_path(dir);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(rt.run(shutdown_tidy(client)).count(), 0);
  // Nothing to tidy takes no wait: well below the shortest wait a tidy-up takes (122 ms), with
  // room for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(120));
  // Without a connection the registry is still emptied and the wait still taken.
  for (auto c : {"AAA1", "BBB2", "CCC3"}) radio_spot_add("main", c);
  set_digu_restore_value(client, 1500);
  EXPECT_EQ(rt.run(shutdown_tidy(client)).count(), 166);
  EXPECT_TRUE(radio_spot_snapshot().empty());
  EXPECT_FALSE(client.digu_restore);
}

}  // namespace
}  // namespace zuv
