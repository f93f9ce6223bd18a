// The call-database update end to end against the local fixture server: real downloads over TLS,
// real files, the store the decoders read, and the events the windows get.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

#include <fstream>
#include <iterator>

#include "../fixture_http/fixture_test.h"
#include "calldb/calldb_load.h"
#include "calldb/calldb_update.h"
#include "calldb/known_call.h"
#include "calldb/lotw_lists.h"
#include "scp/scp_file.h"

// Timings are written as designated initializers naming only what a case shortens.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace zuv {
namespace {

namespace fs = std::filesystem;
using test::bytes_of;
using nlohmann::json;
using namespace std::chrono_literals;

void age_file(const fs::path& p, std::chrono::seconds by) {
  const auto t = std::chrono::system_clock::now() - by;
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  const timespec times[2] = {{s, 0}, {s, 0}};
  ::utimensat(AT_FDCWD, p.c_str(), times, 0);
}

class CallDbUpdate : public test::FixtureTest {
 protected:

  std::shared_ptr<ScpStore> store() { return h->shell->state()->scp; }
  std::shared_ptr<CallDbShared> shared() { return h->shell->state()->calldb; }
  CallDbStatus update(bool force, CallDbTimings t = {}) {
    return h->run(calldb_update_task(h->shell->app(), store(), shared(), force, t));
  }
  fs::path file(const char* name) { return h->data_dir / name; }
  // The SCP list in use loaded from the program's own MASTER.SCP, which is older than a week.
  void use_own_master_scp() {
    fs::copy_file("/usr/share/hamradio-files/MASTER.SCP", file("MASTER.SCP"));
    age_file(file("MASTER.SCP"), std::chrono::hours(24 * 8));
    ASSERT_TRUE(scp_load_file_task(*store(), file("MASTER.SCP").string()).ok());
  }
  std::string url(const char* path) { return server->https(path); }
};

TEST_F(CallDbUpdate, FirstRunFetchesEveryListAndTheStoreAnswers) {
  use_own_master_scp();
  const size_t scp_before = scp_status_snapshot(*store()).count;
  const CallDbStatus status = update(false);

  // Files: the three lists and the fresh MASTER.SCP; the plain LoTW list was not needed.
  EXPECT_EQ(server->requested_paths(),
            (std::vector<std::string>{"/lotw-user-activity.csv", "/clublog-users.json.zip",
                                      "/downloads/patt3ch/patt3ch.lst", "/MASTER.SCP"}));
  for (const char* name : {kLotwCsvFile, kClubLogFile, kPatternFile}) EXPECT_TRUE(fs::is_regular_file(file(name))) << name;
  EXPECT_FALSE(fs::exists(file(kLotwTxtFile)));
  EXPECT_FALSE(file_mtime_date(file("MASTER.SCP")).empty());
  EXPECT_EQ(bytes_of(file("MASTER.SCP")), bytes_of("/usr/share/hamradio-files/MASTER.SCP"));

  // The status: about two thirds of 60000 LoTW calls and of 80000 Club Log users are active.
  EXPECT_EQ(status.error, "");
  EXPECT_FALSE(status.updating);
  EXPECT_GT(status.lotw.count, 35000u);
  EXPECT_LT(status.lotw.count, 45000u);
  EXPECT_GT(status.clublog.count, 40000u);
  EXPECT_LT(status.clublog.count, 60000u);
  EXPECT_GT(status.patt.count, 1000u);
  EXPECT_GT(status.known, status.lotw.count);
  EXPECT_LT(status.known, status.lotw.count + status.clublog.count);  // 20000 calls are in both
  EXPECT_EQ(status.lotw.date, file_mtime_date(file(kLotwCsvFile)));
  EXPECT_EQ(calldb_status_snapshot(*shared()), status);

  // Events: the start, the refreshed SCP list, the end.
  auto events = h->recorder->events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].first, "calldb:status");
  EXPECT_EQ(events[0].second["updating"], true);
  EXPECT_EQ(events[1].first, "scp:status");
  EXPECT_EQ(events[1].second["source"], "file:" + file("MASTER.SCP").string());
  EXPECT_EQ(events[1].second["count"], scp_before);
  EXPECT_EQ(events[2].first, "calldb:status");
  EXPECT_EQ(events[2].second, json::parse(calldb_status_json(status).dump()));

  // The store answers the decoders' questions from the new lists.
  const std::string csv = bytes_of(file(kLotwCsvFile));
  const auto active = lotw_csv_active_calls(csv, activity_cutoff(std::time(nullptr)));
  ASSERT_FALSE(active.empty());
  EXPECT_TRUE(known_contains(*store(), active.front()));
  EXPECT_TRUE(known_contains(*store(), active.back()));
  EXPECT_FALSE(known_contains(*store(), "K1ZZZ"));  // only under "K1ZZZ_X" and as "DL/K1ZZZ"
  EXPECT_EQ(scp_search_calls(*store(), "DL1", 3).size(), 3u);
  EXPECT_NE(pattern_check(*store(), "Q9QQQ"), 2u);  // a table is loaded now

  // Everything fresh and calls known: nothing is fetched, two events, no error.
  server->clear_log();
  h->recorder->clear();
  const CallDbStatus again = update(false);
  EXPECT_TRUE(server->requested_paths().empty());
  EXPECT_EQ(h->recorder->payloads("calldb:status").size(), 2u);
  EXPECT_EQ(again, status);
}

TEST_F(CallDbUpdate, EachFailingStepKeepsTheOldFilesAndTheStoreAndSaysWhy) {
  use_own_master_scp();
  const CallDbTimings quick{.startup_delay = 0ms, .request_timeout = 3s};
  const CallDbStatus good = update(true, quick);
  ASSERT_EQ(good.error, "");
  const std::vector<std::string> kept_known = store()->known;
  const uint64_t kept_scp = scp_status_snapshot(*store()).count;

  struct Case {
    json rule;
    const char* file;
    std::string error;  // exact, or the start of the text when it ends with "*"
  };
  std::string comma_hex;
  for (int i = 0; i < 200000; ++i) comma_hex += "2c";  // 200000 commas, then a byte that is not UTF-8
  const std::string csv = url("/lotw-user-activity.csv"), zip = url("/clublog-users.json.zip"),
                    patt = url("/downloads/patt3ch/patt3ch.lst");
  const std::vector<Case> cases = {
      {{{"path", "/lotw-user-activity.csv"}, {"status", 500}}, kLotwCsvFile, csv + ": HTTP status 500 Internal Server Error"},
      {{{"path", "/lotw-user-activity.csv"}, {"html_size", 50000}}, kLotwCsvFile, csv + ": unexpected content (50000 bytes)"},
      {{{"path", "/lotw-user-activity.csv"}, {"body_hex", comma_hex + "ff"}}, kLotwCsvFile,
       csv + ": unexpected content (200001 bytes): not UTF-8 text"},
      {{{"path", "/clublog-users.json.zip"}, {"from", "/zips/clublog-bad-crc.zip"}}, kClubLogFile,
       zip + ": unexpected content (*): zip: clublog_users.json: CRC-32 mismatch"},
      {{{"path", "/clublog-users.json.zip"}, {"from", "/zips/clublog-bad-json.zip"}}, kClubLogFile,
       zip + ": unexpected content (*): clublog json: trailing characters at line 1 column *"},
      {{{"path", "/clublog-users.json.zip"}, {"from", "/clublog-users.json.zip"}, {"truncate", 50000}}, kClubLogFile,
       zip + ": connection closed before the end of the body"},
      {{{"path", "/downloads/patt3ch/patt3ch.lst"}, {"delay", 5}}, kPatternFile, patt + ": timed out after 3 s"},
      {{{"path", "/downloads/patt3ch/patt3ch.lst"}, {"redirect", server->http("/downloads/patt3ch/patt3ch.lst")}},
       kPatternFile, patt + ": redirect from https to http refused (" + server->http("/downloads/patt3ch/patt3ch.lst") + ")"},
      {{{"path", "/MASTER.SCP"}, {"body_size", 9999}}, "MASTER.SCP",
       "MASTER.SCP: MASTER.SCP response too small (9999 bytes) — refusing to write"},
      {{{"path", "/MASTER.SCP"}, {"status", 404}}, "MASTER.SCP", "MASTER.SCP: " + url("/MASTER.SCP") + ": HTTP status 404 Not Found"},
  };
  auto matches = [](const std::string& text, const std::string& pattern) {
    // "*" stands for any run of characters.
    size_t t = 0, p = 0, star = std::string::npos, mark = 0;
    while (t < text.size()) {
      if (p < pattern.size() && pattern[p] == text[t]) ++p, ++t;
      else if (p < pattern.size() && pattern[p] == '*') star = p++, mark = t;
      else if (star != std::string::npos) p = star + 1, t = ++mark;
      else return false;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
  };
  for (const Case& c : cases) {
    server->reset();
    server->rule(c.rule);
    h->recorder->clear();
    const std::string before = bytes_of(file(c.file));
    const CallDbStatus st = update(true, quick);
    EXPECT_TRUE(matches(st.error, c.error)) << st.error << "\n  expected " << c.error;
    EXPECT_EQ(bytes_of(file(c.file)), before) << c.file;
    for (const auto& e : fs::directory_iterator(h->data_dir))
      EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();  // no temporary file left
    // The other lists came again, so the database was reloaded from the files on disk: the same.
    EXPECT_EQ(st.lotw.count, good.lotw.count);
    EXPECT_EQ(st.clublog.count, good.clublog.count);
    EXPECT_EQ(st.patt.count, good.patt.count);
    EXPECT_EQ(store()->known, kept_known);
    EXPECT_EQ(scp_status_snapshot(*store()).count, kept_scp);
    const bool scp_failed = std::string(c.file) == "MASTER.SCP";
    EXPECT_EQ(h->recorder->payloads("scp:status").size(), scp_failed ? 0u : 1u);
    EXPECT_FALSE(calldb_status_snapshot(*shared()).updating);
  }
  EXPECT_FALSE(fs::exists(file(kLotwTxtFile)));  // an older activity list was always there
}

TEST_F(CallDbUpdate, WhenEverythingFailsEveryReasonIsGivenInOrderAndNothingIsReloaded) {
  use_own_master_scp();
  const CallDbStatus good = update(true);
  server->rule({{"path", "/*"}, {"status", 503}});
  const CallDbStatus st = update(true);
  const std::string why = ": HTTP status 503 Service Unavailable";
  EXPECT_EQ(st.error, url("/lotw-user-activity.csv") + why + "; " + url("/clublog-users.json.zip") + why + "; " +
                          url("/downloads/patt3ch/patt3ch.lst") + why + "; MASTER.SCP: " + url("/MASTER.SCP") + why);
  CallDbStatus expected = good;
  expected.error = st.error;
  EXPECT_EQ(st, expected);
}

TEST_F(CallDbUpdate, ThePlainLotwListStandsInOnlyWithoutAnActivityList) {
  server->rule({{"path", "/lotw-user-activity.csv"}, {"status", 404}});
  const CallDbStatus st = update(false);
  EXPECT_EQ(st.error, url("/lotw-user-activity.csv") + ": HTTP status 404 Not Found");
  EXPECT_EQ(st.lotw.count, 60000u);  // every call of the plain list, without dates
  EXPECT_EQ(st.lotw.date, file_mtime_date(file(kLotwTxtFile)));
  const auto log = server->control({{"op", "log"}}).at("log");
  EXPECT_EQ(log[1].at("path"), "/lotw/lotw.txt");
  EXPECT_EQ(log[1].at("listener"), "http");

  // An older activity list in the folder: the plain list is not tried again, the old list is read.
  std::ofstream(file(kLotwCsvFile)) << "K1ABC,2099-01-01\n";
  server->clear_log();
  const CallDbStatus again = update(true);
  for (const auto& p : server->requested_paths()) EXPECT_NE(p, "/lotw/lotw.txt");
  EXPECT_EQ(again.lotw.count, 1u);
}

TEST_F(CallDbUpdate, ASecondRequestDuringAnUpdateGetsTheStatusAtOnce) {
  server->rule({{"path", "/lotw-user-activity.csv"}, {"from", "/lotw-user-activity.csv"}, {"delay", 2}});
  auto first = h->start(calldb_update_task(h->shell->app(), store(), shared(), true));
  ASSERT_TRUE(h->recorder->wait_for("calldb:status", 1));
  const auto t0 = std::chrono::steady_clock::now();
  const CallDbStatus busy = update(true);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
  EXPECT_TRUE(busy.updating);
  EXPECT_EQ(h->recorder->payloads("calldb:status").size(), 1u);  // no event for the refused request
  const CallDbStatus done = first.get();
  EXPECT_FALSE(done.updating);
  EXPECT_GT(done.known, 0u);
  EXPECT_EQ(h->recorder->payloads("calldb:status").size(), 2u);
}

TEST_F(CallDbUpdate, StartUpLoadsPublishesWaitsAndRefreshesOnce) {
  h->run(calldb_startup_task(h->shell->app(), store(), shared(), CallDbTimings{.startup_delay = 200ms}));
  const auto events = h->recorder->payloads("calldb:status");
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0], json::parse(calldb_status_json(CallDbStatus{}).dump()));  // nothing on disk yet
  EXPECT_EQ(events[1]["updating"], true);
  EXPECT_EQ(events[2]["updating"], false);
  EXPECT_GT(events[2]["known"].get<uint64_t>(), 0u);
  EXPECT_GT(known_count(*store()), 0u);
}

TEST_F(CallDbUpdate, TheStartUpLoadLeavesARunningUpdateShownAsRunning) {
  // The operator's update runs (it holds the busy flag and has said so) when the start-up load
  // publishes what it found on disk.
  update(true);
  {
    std::lock_guard lock(shared()->lock);
    shared()->status.updating = true;
  }
  shared()->busy = true;
  h->recorder->clear();
  h->run(calldb_startup_task(h->shell->app(), store(), shared(), CallDbTimings{.startup_delay = 0ms}));
  const auto events = h->recorder->payloads("calldb:status");
  ASSERT_EQ(events.size(), 1u);  // the start-up's own update found the running one and said nothing
  EXPECT_EQ(events[0]["updating"], true);
  EXPECT_GT(events[0]["known"].get<uint64_t>(), 0u);  // the load's counts
  EXPECT_TRUE(calldb_status_snapshot(*shared()).updating);
}

TEST_F(CallDbUpdate, TheCommandsAnswerTheStatus) {
  auto before = h->shell->call("calldb_status");
  ASSERT_TRUE(before.ok);
  EXPECT_EQ(before.text, R"({"lotw":{"count":0,"date":""},"clublog":{"count":0,"date":""},"patt":{"count":0,"date":""},)"
                         R"("known":0,"updating":false,"error":""})");
  auto updated = h->shell->call("calldb_update");
  ASSERT_TRUE(updated.ok) << updated.text;
  const json reply = json::parse(updated.text);
  EXPECT_GT(reply["known"].get<uint64_t>(), 0u);
  EXPECT_EQ(reply["updating"], false);
  EXPECT_EQ(h->shell->call("calldb_status").text, updated.text);
}

TEST_F(CallDbUpdate, AFolderThatCannotBeMadeEndsTheUpdateEarly) {
  std::ofstream(h->home / "blocked") << "a file, not a folder";
  ::setenv("XDG_DATA_HOME", (h->home / "blocked").c_str(), 1);
  const CallDbStatus st = update(true);
  EXPECT_EQ(st.error, "create_dir_all: Not a directory");
  EXPECT_FALSE(st.updating);
  EXPECT_EQ(st.known, 0u);
  EXPECT_TRUE(server->requested_paths().empty());
}

TEST_F(CallDbUpdate, AFailedRenameLeavesTheTargetAsItWas) {
  fs::create_directories(file(kLotwCsvFile) / "inside");  // a folder in the list's place
  const CallDbStatus st = update(true);
  EXPECT_EQ(st.error, "rename " + file(kLotwCsvFile).string() + ": Is a directory");
  EXPECT_TRUE(fs::is_directory(file(kLotwCsvFile) / "inside"));
  EXPECT_GT(st.clublog.count, 0u);
}

}  // namespace
}  // namespace zuv
