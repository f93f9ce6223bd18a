// The call-database readers, the content tests and the staleness rule.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "calldb/clublog_list.h"
#include "calldb/known_call.h"
#include "calldb/lotw_lists.h"
#include "calldb/refresh.h"
#include "calldb/sniff.h"

namespace zuv {
namespace {

namespace fs = std::filesystem;
using Calls = std::vector<std::string>;

// Checks the parts that turn downloaded lists into known calls. The call normalizer and the
// activity cutoff are tested first, then the LoTW and Club Log readers, whose results follow the
// same rules. The content tests that tell a list from some other page come next, and last the rule
// for when a file on disk is due for a new download. The inputs are literals except in the last
// part, which sets the times of a real temporary file.
TEST(KnownCall, AcceptsLettersAndDigitsOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"K1ABC", "K1ABC"},  {" k1abc\t", "K1ABC"}, {"\xC2\xA0" "4x1ab\xE2\x80\x83", "4X1AB"},
      {"K1ABCDEFGHIJ", "K1ABCDEFGHIJ"},  // 12
      {"DL/K1ABC", nullptr}, {"AB", nullptr},  {"ABCDEFGHIJKL1", nullptr},  // 13
      {"K1ABC-5", nullptr},  {"ABCDE", nullptr}, {"12345", nullptr}, {"", nullptr}, {"K1\xC3\x89" "B", nullptr},
  };
  // A null second member means the call must be refused. Accepted calls come back trimmed, Unicode
  // spaces included, and in upper case; they need both a letter and a digit, and 13 characters are
  // too many.
  for (const auto& [in, out] : cases) {
    auto got = normalize_known_call(in);
    if (out) EXPECT_EQ(got.value_or("<none>"), out) << in;
    else EXPECT_FALSE(got.has_value()) << in;
  }
}

// The span is a fixed number of days, not three calendar years: 2024 has a leap day, so the result
// falls on the 18th and not the 17th.
TEST(KnownCall, CutoffIs1095DaysAndComparesBytes) {
  // 2026-12-17 00:00 UTC less 94,608,000 s is 2023-12-18.
  EXPECT_EQ(activity_cutoff(1797465600), "2023-12-18");
  // One second short of 1095 days after the epoch would give a date in 1969; the cutoff stops at
  // 1970-01-01 instead.
  EXPECT_EQ(activity_cutoff(94'608'000 - 1), "1970-01-01");
  EXPECT_EQ(activity_cutoff(-5), "1970-01-01");
  // The cutoff day itself still counts as active.
  EXPECT_TRUE(date_not_before("2023-12-18", "2023-12-18"));
  EXPECT_FALSE(date_not_before("2023-12-17", "2023-12-18"));
  EXPECT_FALSE(date_not_before("2023-12", "2023-12-18"));  // a prefix sorts first
  // The comparison is plain byte order, so a longer text with the same start sorts after the
  // cutoff and passes.
  EXPECT_TRUE(date_not_before("2023-12-18T00", "2023-12-18"));
  EXPECT_TRUE(date_not_before("DATE", "2023-12-18"));  // a header passes the date test; its call fails
}

TEST(LotwLists, CsvKeepsActiveWellFormedCallsInFileOrder) {
  const std::string cutoff = "2023-12-18";
  const std::string csv =
      "CALL,DATE,TIME\r\n"
      "K1ABC\n"                           // no comma
      "K2ABC,2099-01-01\n"                // no second comma: the date runs to the end
      " k3abc ,2099-01-01,12:00:00\n"
      "K4ABC,2023-12-18,00:00:00\n"       // the cutoff day itself
      "K5ABC,2023-12-17,23:59:59\n"       // a day earlier
      "DL/K6ABC,2099-01-01,00:00:00\n"
      "K3ABC, 2024-01-01 ,x\r\n"          // repeated, date padded
      "K7ABC,,\n"
      "K8ABC,2099-01-01,00:00:00";        // no final line feed
  // K3ABC appears twice because the reader keeps repeats and file order. The header falls out
  // because CALL has no digit, and K7ABC because an empty date sorts before the cutoff.
  EXPECT_EQ(lotw_csv_active_calls(csv, cutoff), (Calls{"K2ABC", "K3ABC", "K4ABC", "K3ABC", "K8ABC"}));
  EXPECT_TRUE(lotw_csv_active_calls("", cutoff).empty());
}

TEST(LotwLists, TxtTakesEveryWellFormedPiece) {
  // The literals are split because a hex escape takes in all hex digits that follow: without the
  // break, the 4 of 4X1AB would become part of the escape before it. Both Unicode spaces separate
  // pieces just as blanks and tabs do.
  EXPECT_EQ(lotw_txt_calls("LOTW users\nk1abc  W1AW\r\n\tDL/K1ABC\xC2\xA0" "4X1AB\xE2\x80\x83" "AB\n"),
            (Calls{"K1ABC", "W1AW", "4X1AB"}));
}

TEST(ClubLogList, ActiveUsersByAnyOfThreeDates) {
  const std::string cutoff = "2023-12-18";
  // Turns an error into a single bracketed entry, so a failed read shows its text in the mismatch.
  // Sorting keeps the expectations independent of the order in which the reader returns the calls.
  auto active = [&](const std::string& json) {
    auto r = clublog_active_calls(json, cutoff);
    if (!r) return Calls{"<" + r.error() + ">"};
    std::sort(r->begin(), r->end());
    return *r;
  };
  // One recent date among lastqso, lastupload and last-lotw is enough; firstqso does not count, as
  // K8ABC shows. Dates that are not strings are passed over without an error, and the array form
  // of k7abc gives the three dates by position.
  EXPECT_EQ(active(R"({"K1ABC":{"lastqso":"2024-01-01 10:00:00"},
                       "K2ABC":{"lastqso":"2020-01-01","lastupload":"2099-01-01T00:00:00"},
                       "K3ABC":{"last-lotw":"2023-12-18"},
                       "K4ABC":{"lastqso":20990101,"lastupload":null,"last-lotw":true},
                       "K5ABC_X":{"lastqso":"2099-01-01"},
                       "DL/K6ABC":{"lastqso":"2099-01-01"},
                       "k7abc":["2099-01-01",null,null],
                       "K8ABC":{"locator":"FN42","firstqso":"2099-01-01","lastqso":"2023-12-17"},
                       "K9ABC":{}})"),
            (Calls{"K1ABC", "K2ABC", "K3ABC", "K7ABC"}));
  // The later of two records of one key counts.
  EXPECT_EQ(active(R"({"K1ABC":{"lastqso":"2099-01-01"},"K1ABC":{"lastqso":"2001-01-01"},
                       "K2ABC":{"lastqso":"2001-01-01"},"K2ABC":{"lastqso":"2099-01-01"}})"),
            Calls{"K2ABC"});
  // A date part cut inside a character is compared whole.
  EXPECT_EQ(active("{\"K1ABC\":{\"lastqso\":\"2099-01-0\xC3\xA9\"}}"), Calls{"K1ABC"});
  // Ten bytes would end between the two bytes of é, so the whole text is compared. It sorts before
  // the cutoff at the ninth character, where 0 is less than 1.
  EXPECT_EQ(active("{\"K1ABC\":{\"lastqso\":\"2023-12-0\xC3\xA9\"}}"), Calls{});
}

// Unlike a repeated call, a repeated field inside one user's record is an error. The array form
// needs exactly three elements, and a byte order mark is refused.
TEST(ClubLogList, ReadsStrictly) {
  struct Case {
    const char* json;
    const char* error_start;
  };
  const Case cases[] = {
      {R"([{"K1ABC":{}}])", "invalid type: sequence, expected a map"},
      {R"({"K1ABC":{"lastqso":"2099-01-01","lastqso":"2099-01-02"}})", "duplicate field `lastqso`"},
      {R"({"K1ABC":"2099-01-01"})", "invalid type: string \"2099-01-01\", expected struct ClubLogUser"},
      {R"({"K1ABC":["2099-01-01"]})", "invalid length 1, expected struct ClubLogUser with 3 elements"},
      {R"({"K1ABC":[null,null,null,null]})", "trailing characters"},
      {R"({"K1ABC":{}} x)", "trailing characters"},
      {R"({"K1ABC":{})", "EOF while parsing an object"},
      {"\xEF\xBB\xBF{}", "expected value"},
  };
  for (const auto& c : cases) {
    auto r = clublog_active_calls(c.json, "2023-12-18");
    ASSERT_FALSE(r.ok()) << c.json;
    // rfind with start position 0 can match only at the front, so this is a starts-with test; the
    // position that follows the message is checked separately.
    EXPECT_EQ(r.error().rfind(c.error_start, 0), 0u) << c.json << " -> " << r.error();
    EXPECT_NE(r.error().find(" at line "), std::string::npos) << r.error();
  }
}

TEST(Sniff, TellsListsFromPages) {
  // More than 20 commas are needed, so 21 is the smallest count that passes.
  EXPECT_TRUE(sniff_lotw_csv(std::string(21, ',')));
  EXPECT_FALSE(sniff_lotw_csv(std::string(20, ',')));
  EXPECT_FALSE(sniff_lotw_csv(std::string(4096, 'x') + std::string(100, ',')));  // only the first 4096 bytes
  EXPECT_TRUE(sniff_lotw_txt("LOTW"));
  EXPECT_FALSE(sniff_lotw_txt("LOT"));
  EXPECT_FALSE(sniff_lotw_txt("lotw users"));
  EXPECT_TRUE(sniff_zip("PK"));
  EXPECT_FALSE(sniff_zip("P"));
  // Only the first 200 bytes are examined: a high byte at place 201 goes unseen, while one at
  // place 200 fails.
  EXPECT_TRUE(sniff_ascii(std::string(200, 'a') + "\xff"));
  EXPECT_FALSE(sniff_ascii(std::string(199, 'a') + "\x80"));
  EXPECT_TRUE(sniff_ascii(""));
  // The byte FF never occurs in UTF-8, so one such byte anywhere fails the text.
  EXPECT_FALSE(verify_utf8_text("K1ABC\n\xff\n").ok());
  // The first two bytes would satisfy sniff_zip; the full check also needs a readable archive
  // behind them.
  EXPECT_EQ(verify_clublog_zip("PK not really").error(), "not a zip file");
}

class Refresh : public ::testing::Test {
 protected:
  fs::path file = fs::temp_directory_path() / ("zuv_refresh_" + std::to_string(::getpid()));
  void SetUp() override { std::ofstream(file) << "x"; }
  void TearDown() override { fs::remove(file); }
  // Sets access and modification time and returns the same instant, so a test can state the
  // current time relative to the file without waiting. The sum converts only where system_clock
  // counts in nanoseconds, as in libstdc++.
  std::chrono::system_clock::time_point set_mtime(int64_t sec, long nsec) {
    const timespec times[2] = {{sec, nsec}, {sec, nsec}};
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
    return std::chrono::system_clock::time_point(std::chrono::seconds(sec) + std::chrono::nanoseconds(nsec));
  }
};

TEST_F(Refresh, StaleOnlyWhenStrictlyOlderThanTheAge) {
  using namespace std::chrono;
  // The 500 ns show that fractions of a second count. If the file time were cut to whole seconds,
  // the age in the next check would be 7 days plus 500 ns and the file would wrongly be stale.
  const auto mtime = set_mtime(1'700'000'000, 500);
  EXPECT_FALSE(file_needs_refresh(file, 604800, false, mtime + seconds(604800)));  // exactly 7 days
  EXPECT_TRUE(file_needs_refresh(file, 604800, false, mtime + seconds(604800) + nanoseconds(1)));
  EXPECT_TRUE(file_needs_refresh(file, 604800, false, mtime + seconds(604801)));
  EXPECT_FALSE(file_needs_refresh(file, 2592000, false, mtime + seconds(2592000)));
  // A file time ahead of the clock gives a negative age, which is never stale.
  EXPECT_FALSE(file_needs_refresh(file, 604800, false, mtime - hours(24 * 365)));  // modified in the future
  EXPECT_TRUE(file_needs_refresh(file, 604800, true, mtime));                      // forced
  EXPECT_TRUE(file_needs_refresh(file.string() + ".missing", 604800, false, mtime));
}

}  // namespace
}  // namespace zuv
