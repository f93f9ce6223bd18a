// The call-database loader over real files in a folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../zip/zip_builder.h"
#include "calldb/calldb_load.h"
#include "calldb/known_call.h"

namespace zuv {
namespace {

namespace fs = std::filesystem;

// Runs calldb_load on real files in a temporary folder and checks both its results: the status it
// returns and the known calls and patterns it leaves in the store. A test writes some of the list
// files, loads, and may then overwrite a file and load again into the same store to see what is
// replaced and what survives. The load time is passed in, so the activity cutoff does not move
// with the real clock.
constexpr int64_t kNow = 1797465600;  // 2026-12-17: the cutoff is 2023-12-18

class CallDbLoad : public ::testing::Test {
 protected:
  // Process id and test name together keep tests that run in parallel out of each other's files.
  fs::path dir = fs::temp_directory_path() /
                 ("zuv_calldb_load_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::shared_ptr<ScpStore> store = scp_store_new();

  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }
  // The temporary stream closes at the end of the statement, so the bytes are in the file before a
  // load reads it. An existing file is replaced.
  void write(const char* name, const std::string& bytes) { std::ofstream(dir / name, std::ios::binary) << bytes; }
  // Wraps the JSON in an archive with one entry; the entry's name matters because the loader looks
  // for a *.json name.
  void write_clublog(const std::string& entry_name, const std::string& json) {
    test::ZipBuilder b;
    b.add({.name = entry_name, .data = json});
    write(kClubLogFile, b.build());
  }
  // Takes the expected date from the file itself, so a test that runs across midnight still
  // agrees.
  std::string today(const char* name) { return file_mtime_date(dir / name); }
};

TEST_F(CallDbLoad, NoFilesEmptiesTheKnownCallsAndKeepsThePatterns) {
  // Fills the store directly, so the load has something to clear and something to keep.
  set_known_calls(*store, {"K1ABC"});
  set_pattern_table(*store, parse_pattern_file("K1A@@\n"));
  const CallDbStatus status = calldb_load(dir, *store, kNow);
  EXPECT_EQ(status, CallDbStatus{});
  EXPECT_EQ(known_count(*store), 0u);
  EXPECT_EQ(pattern_check(*store, "K1AXY"), 3u);  // the earlier table is still in force
}

TEST_F(CallDbLoad, JoinsBothListsAndCountsEachSource) {
  write(kLotwCsvFile, "K1ABC,2024-05-01,00:00:00\nW1AW,2025-01-01,00:00:00\nW1AW,2025-02-01,00:00:00\nOLD1,2010-01-01,x\n");
  write_clublog("clublog_users.json", R"({"K1ABC":{"lastqso":"2026-01-01"},"DL1XYZ":{"lastupload":"2099-01-01"},
                                         "G0OLD":{"lastqso":"2001-01-01"}})");
  write(kPatternFile, "+K1A@@\nW1A@\nDL1@@@\n");
  const CallDbStatus status = calldb_load(dir, *store, kNow);
  // The count covers active lines, repeats included; OLD1 is too old to be counted.
  EXPECT_EQ(status.lotw, (CallDbFileStatus{3, today(kLotwCsvFile)}));  // W1AW twice
  EXPECT_EQ(status.clublog, (CallDbFileStatus{2, today(kClubLogFile)}));
  EXPECT_EQ(status.patt, (CallDbFileStatus{3, today(kPatternFile)}));
  // 3 LoTW and 2 Club Log entries make 5, but W1AW repeats and K1ABC is in both lists, which
  // leaves 3 different calls.
  EXPECT_EQ(status.known, 3u);  // K1ABC once
  EXPECT_FALSE(status.updating);
  EXPECT_EQ(status.error, "");
  // The joined list is sorted and free of repeats, whatever the order in the files.
  EXPECT_EQ(store->known, (std::vector<std::string>{"DL1XYZ", "K1ABC", "W1AW"}));
  EXPECT_TRUE(known_contains(*store, "DL1XYZ"));
  EXPECT_FALSE(known_contains(*store, "G0OLD"));
  EXPECT_EQ(pattern_check(*store, "K1AXY"), 2u);
  EXPECT_EQ(pattern_check(*store, "W1AX"), 3u);
  EXPECT_EQ(pattern_check(*store, "W1AXY"), 4u);
  EXPECT_EQ(status.lotw.date.size(), 10u);
}

TEST_F(CallDbLoad, ThePlainListStandsInOnlyForAnUnreadableActivityList) {
  write(kLotwTxtFile, "LOTW\nK1ABC W1AW\n");
  // One bad byte discards the whole file: K9XYZ on the line before it does not survive.
  write(kLotwCsvFile, "K9XYZ,2099-01-01\n\xff\n");  // not UTF-8: unreadable
  CallDbStatus status = calldb_load(dir, *store, kNow);
  EXPECT_EQ(status.lotw, (CallDbFileStatus{2, today(kLotwTxtFile)}));
  EXPECT_EQ(store->known, (std::vector<std::string>{"K1ABC", "W1AW"}));

  write(kLotwCsvFile, "OLD1AB,2001-01-01\n");  // readable, but nothing active
  status = calldb_load(dir, *store, kNow);
  // The plain list is still in the folder but must not be used: a readable activity list with no
  // active call is a valid answer of zero, reported with its own file date.
  EXPECT_EQ(status.lotw, (CallDbFileStatus{0, today(kLotwCsvFile)}));
  EXPECT_EQ(status.known, 0u);
}

TEST_F(CallDbLoad, ADamagedClubLogListIsReportedAndTheLotwCallsStay) {
  write(kLotwCsvFile, "K1ABC,2099-01-01\n");
  // The archive itself is valid; it just has no entry with a matching name.
  write_clublog("readme.txt", "nothing");
  CallDbStatus status = calldb_load(dir, *store, kNow);
  EXPECT_EQ(status.error, "zip: none of [\"*.json\"] in archive (readme.txt)");
  EXPECT_EQ(status.clublog, CallDbFileStatus{});
  EXPECT_EQ(status.known, 1u);

  write_clublog("users.json", R"({"K1ABC":{"lastqso":1,"lastqso":2}})");
  status = calldb_load(dir, *store, kNow);
  // Column 31 is the closing quote of the second lastqso key. The prefix tells which list the
  // reader's message belongs to.
  EXPECT_EQ(status.error, "clublog json: duplicate field `lastqso` at line 1 column 31");
  EXPECT_EQ(status.clublog, CallDbFileStatus{});
  EXPECT_EQ(store->known, std::vector<std::string>{"K1ABC"});

  // Starts with the signature of a zip entry but has no central directory, so it cannot be opened.
  write(kClubLogFile, "PK\x03\x04 cut short");
  EXPECT_EQ(calldb_load(dir, *store, kNow).error, "not a zip file");
}

TEST_F(CallDbLoad, AnUnreadablePatternFileLeavesTheTableInForce) {
  write(kPatternFile, "K1A@@\n");
  EXPECT_EQ(calldb_load(dir, *store, kNow).patt.count, 1u);
  // The good first line must not be loaded alone: the file is taken whole or not at all.
  write(kPatternFile, "W1@@\n\xff\n");
  const CallDbStatus status = calldb_load(dir, *store, kNow);
  // The status describes the file, not the table in use, so it is blank while the old patterns
  // still apply.
  EXPECT_EQ(status.patt, CallDbFileStatus{});
  EXPECT_EQ(pattern_check(*store, "K1AXY"), 3u);
  // This file is readable, so unlike the damaged one it does replace the table, with one that
  // matches nothing.
  write(kPatternFile, "# nothing valid\n");
  EXPECT_EQ(calldb_load(dir, *store, kNow).patt.count, 0u);
  EXPECT_EQ(pattern_check(*store, "K1AXY"), 4u);  // an empty table now
}

}  // namespace
}  // namespace zuv
