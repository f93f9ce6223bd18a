// MASTER.SCP from the web through the command the settings row uses, against the fixture server.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>

#include "../common/peak_memory.h"
#include "../fixture_http/fixture_test.h"
#include "scp/scp_download.h"
#include "scp/scp_file.h"

namespace zuv {
namespace {

namespace fs = std::filesystem;
using test::bytes_of;
using nlohmann::json;

// Adds the path where a downloaded list is kept; the server and the command calls come from the
// base fixture.
class ScpAutoDownload : public test::FixtureTest {
 protected:
  fs::path master() { return h->data_dir / "MASTER.SCP"; }
};

TEST_F(ScpAutoDownload, DownloadsLoadsAndAnswersStatusAndPath) {
  auto r = call("scp_auto_download");
  ASSERT_TRUE(r.ok) << r.text;
  const json reply = json::parse(r.text);
  // Checked on the raw text because parsing into nlohmann::json sorts the keys and would lose
  // their order.
  EXPECT_EQ(r.text.find("{\"status\":{\"count\":"), 0u);  // keys in their order
  EXPECT_EQ(reply["path"], master().string());
  EXPECT_EQ(reply["status"]["source"], "file:" + master().string());
  EXPECT_GT(reply["status"]["count"].get<uint64_t>(), 50000u);
  EXPECT_EQ(reply["status"]["date"].get<std::string>().size(), 10u);
  EXPECT_EQ(bytes_of(master()), bytes_of("/usr/share/hamradio-files/MASTER.SCP"));
  EXPECT_EQ(server->control({{"op", "log"}})["log"][0]["ua"], "zuv-rtty/2.1.9");
  // Asks for 100 and gets 50, the search command's upper limit.
  EXPECT_TRUE(json::parse(call("scp_search", {{"query", "dl1"}, {"max", 100}}).text).size() == 50u);
}

TEST_F(ScpAutoDownload, RefusesAnythingButAWholeListAndKeepsTheOneInUse) {
  // A good download first, so every refusal below has a file and a status that it could damage.
  ASSERT_TRUE(call("scp_auto_download").ok);
  const std::string good = bytes_of(master());
  const std::string status = call("scp_status").text;
  const std::string url = server->https("/MASTER.SCP");
  struct Case {
    json rule;
    std::string error;
  };
  // Each body is wrong in one respect. 9999 bytes is one below the minimum; the second stops at
  // 15000 of 20000 bytes; 30000 hex digits make 15000 bytes of FF, long enough but not UTF-8. The
  // two status cases carry 20000 bytes, so size cannot be the reason for refusal.
  const std::vector<Case> cases = {
      {{{"body_size", 9999}}, "download MASTER.SCP: MASTER.SCP response too small (9999 bytes) — refusing to write"},
      {{{"body_size", 20000}, {"filler", "K1ABC\n\u00e9"}, {"truncate", 15000}},
       "download MASTER.SCP: " + url + ": connection closed before the end of the body"},
      {{{"body_hex", std::string(30000, 'f')}}, "download MASTER.SCP: MASTER.SCP response is not UTF-8 text — refusing to write"},
      {{{"status", 503}, {"body_size", 20000}}, "download MASTER.SCP: " + url + ": HTTP status 503 Service Unavailable"},
      {{{"status", 304}, {"body_size", 20000}}, "download MASTER.SCP: " + url + ": HTTP status 304 Not Modified"},
  };
  for (const Case& c : cases) {
    json rule = c.rule;
    rule["path"] = "/MASTER.SCP";
    server->rule(rule);
    auto r = call("scp_auto_download");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, c.error);
    // File and status are compared after every case, so a refusal that still changed something is
    // pinned to its cause.
    EXPECT_EQ(bytes_of(master()), good);
    EXPECT_EQ(call("scp_status").text, status);
  }
  // Exactly 10000 bytes is a list.
  server->rule({{"path", "/MASTER.SCP"}, {"body_size", 10000}, {"filler", "W1AW\n"}});
  auto r = call("scp_auto_download");
  ASSERT_TRUE(r.ok) << r.text;
  // 10000 bytes of "W1AW" lines are 2000 repeats of one call, which count once.
  EXPECT_EQ(json::parse(r.text)["status"]["count"], 1);
  EXPECT_EQ(fs::file_size(master()), 10000u);
}

TEST_F(ScpAutoDownload, TwoDownloadsAtOnceLeaveOneWholeFile) {
  // Both run on their own threads; with the default launch policy they could be deferred and run
  // one by one in get().
  auto first = std::async(std::launch::async, [&] { return call("scp_auto_download"); });
  auto second = std::async(std::launch::async, [&] { return call("scp_auto_download"); });
  EXPECT_TRUE(first.get().ok);
  EXPECT_TRUE(second.get().ok);
  EXPECT_EQ(bytes_of(master()), bytes_of("/usr/share/hamradio-files/MASTER.SCP"));
  // The finished file has no dot after SCP, so the prefix matches just names with something
  // appended.
  for (const auto& e : fs::directory_iterator(h->data_dir))
    EXPECT_FALSE(e.path().filename().string().starts_with("MASTER.SCP.")) << e.path();  // no temporary file left
}

// Windows that all ask at once get their lists one download after the other: each download holds a
// whole list in memory, so side by side they would add up to any size.
TEST_F(ScpAutoDownload, DownloadsAskedForAtOnceRunOneAfterTheOther) {
  // Sending the list slowly in chunks stretches each download, so that any overlap would show in
  // max_in_flight.
  server->rule({{"path", "/MASTER.SCP"}, {"drip", 0.02}, {"chunk", 65536}});
  server->clear_log();
  std::vector<std::future<test::CallResult>> calls;
  for (int i = 0; i < 4; ++i) calls.push_back(std::async(std::launch::async, [&] { return call("scp_auto_download"); }));
  for (auto& c : calls) EXPECT_TRUE(c.get().ok);
  // Four requests for four calls: a waiting call makes its own download and does not share the
  // result of the one before it.
  EXPECT_EQ(server->requested_paths().size(), 4u);
  EXPECT_EQ(server->max_in_flight(), 1);
  EXPECT_EQ(bytes_of(master()), bytes_of("/usr/share/hamradio-files/MASTER.SCP"));
}

// A list larger than the loader takes (80 MB of calls, 116 KB on the wire) is refused while it
// arrives: the working MASTER.SCP and the list in use stay, and the answer never fills memory.
TEST_F(ScpAutoDownload, AListLargerThanTheLoaderTakesNeverReplacesTheOneInUse) {
  ASSERT_TRUE(call("scp_auto_download").ok);
  const std::string good = bytes_of(master());
  const std::string status = call("scp_status").text;
  {
    // The inner scope frees this text of 80 MB before the measurement starts, so that it does not
    // count as held memory.
    std::string list;
    list.reserve(80000000);
    while (list.size() < 80000000) list += "K1ABC\n";
    test::serve_gzip(*server, "/MASTER.SCP", list);
  }
  // Created after the server has its answer, so the growth covers the download and not the
  // preparation.
  test::PeakGrowth peak;
  auto r = call("scp_auto_download");
  // Read before the checks, since bytes_of loads a whole file into memory.
  const uint64_t grown = peak.growth();
  // The limit applies to the decoded size; the compressed answer is far below it.
  EXPECT_EQ(r.text, "download MASTER.SCP: " + server->https("/MASTER.SCP") + ": decoded body larger than " +
                        std::to_string(kMaxScpFileBytes) + " bytes");
  EXPECT_EQ(bytes_of(master()), good);
  EXPECT_EQ(call("scp_status").text, status);
  std::cout << "80 MB MASTER.SCP (gzip): peak +" << (grown >> 20) << " MiB\n";
  EXPECT_LT(grown, 170 * test::PeakGrowth::MiB);
}

TEST_F(ScpAutoDownload, PathsWithNulAreRefused) {
  std::ofstream(h->home / "list.scp") << "K1ABC\n";
  // The NUL is added as a one-character std::string because a plain literal would end there. A C
  // file call would stop at it too and open the existing list.scp, so the path has to be refused
  // before it is used.
  const std::string path = (h->home / "list.scp").string() + std::string(1, '\0') + "x";
  auto r = call("scp_load_file", {{"path", path}});
  EXPECT_FALSE(r.ok);
  // The message repeats the path in full, including the NUL and the x behind it.
  EXPECT_EQ(r.text, "scp load " + path + ": path contains a NUL character");
}

}  // namespace
}  // namespace zuv
