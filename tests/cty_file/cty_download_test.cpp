// The country-file download against the fixture server: listing pages, probes, the plain file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <sstream>

#include "../fixture_http/fixture_test.h"
#include "../zip/zip_builder.h"
#include "cty_file/cty_download.h"

namespace zuv {
namespace {

namespace fs = std::filesystem;
using test::bytes_of;
using nlohmann::json;
using Paths = std::vector<std::string>;

const std::string kRealCty = bytes_of("/usr/share/hamradio-files/cty.dat");

std::string hex(const std::string& bytes) {
  std::ostringstream out;
  for (unsigned char c : bytes) out << std::hex << std::setw(2) << std::setfill('0') << int(c);
  return out.str();
}

TEST(BigCtyNames, FindsDatesOnAPageNewestFirst) {
  EXPECT_EQ(bigcty_zip_names("<a href=\"bigcty-20250101.zip\">bigcty-20250101.zip</a> BIGCTY-20260101.zip "
                             "bigcty-20251220.ZIP bigcty-2025010.zip bigcty-2025A101.zip bigcty-20250101.zi"),
            (Paths{"20251220", "20250101"}));
  EXPECT_EQ(bigcty_zip_names("bigcty-bigcty-20240101.zip"), Paths{"20240101"});
  EXPECT_TRUE(bigcty_zip_names("bigcty-20240101").empty());
}

class CtyDownload : public test::FixtureTest {
 protected:
  // The reply text or "!" and the error.
  std::string download(json args = json::object()) {
    auto r = h->shell->call("cty_download", args);
    return r.ok ? json::parse(r.text).get<std::string>() : "!" + r.text;
  }
  std::string source() { return bytes_of(h->data_dir / "cty.source.txt"); }
  std::string base() { return server->https("/bigcty"); }
  static json candidates_from(int year, int month, int day, int count) {
    json out = json::array();
    std::tm t{};
    t.tm_year = year - 1900, t.tm_mon = month - 1, t.tm_mday = day, t.tm_hour = 12;
    std::time_t s = timegm(&t);
    for (int i = 0; i < count; ++i, s -= 86400) {
      char buf[16];
      std::strftime(buf, sizeof buf, "%Y%m%d", std::gmtime(&s));
      out.push_back(buf);
    }
    return out;
  }
  void pages_fail() {
    for (const char* p : {"/bigcty/download/2026/", "/bigcty/download/2025/", "/bigcty/"})
      server->rule({{"path", p}, {"status", 503}});
  }
};

TEST_F(CtyDownload, TakesTheNewestArchiveOfTheListingPages) {
  EXPECT_EQ(download({{"year", 2026}}), kRealCty);
  EXPECT_EQ(source(), "bigcty-20260105.zip");
  EXPECT_EQ(bytes_of(h->data_dir / "cty.dat"), kRealCty);
  EXPECT_EQ(server->requested_paths(), (Paths{"/bigcty/download/2026/", "/bigcty/download/2026/bigcty-20260105.zip"}));
  EXPECT_EQ(server->control({{"op", "log"}})["log"][0]["ua"], "Mozilla/5.0 (Windows NT 10.0; Win64; x64) ZUV-RTTY/2.1.9");

  server->clear_log();
  EXPECT_EQ(download({{"year", nullptr}}), kRealCty);  // null means 2026
  EXPECT_EQ(server->requested_paths()[0], "/bigcty/download/2026/");

  server->clear_log();
  EXPECT_EQ(download({{"year", 2030}}), kRealCty);
  EXPECT_EQ(server->requested_paths(), (Paths{"/bigcty/download/2030/", "/bigcty/download/2029/", "/bigcty/",
                                              "/bigcty/download/2026/bigcty-20260105.zip"}));
}

TEST_F(CtyDownload, AnEmptyYearFallsBackToThePreviousYearsFolder) {
  server->rule({{"path", "/bigcty/download/2026/"}, {"body", "<html>nothing yet</html>"}});
  EXPECT_EQ(download({{"year", 2026}}), kRealCty);
  EXPECT_EQ(source(), "bigcty-20251220.zip");
  EXPECT_EQ(server->requested_paths().back(), "/bigcty/download/2025/bigcty-20251220.zip");
}

TEST_F(CtyDownload, ProbesTenCandidatesAtATimeAndTakesTheFirstThatAnswers) {
  pages_fail();
  server->rule({{"path", "/bigcty/download/2026/*"}, {"status", 404}, {"delay", 0.3}});
  server->rule({{"path", "/bigcty/download/2026/bigcty-20261201.zip"}, {"from", "/bigcty/download/2026/bigcty-20260105.zip"}});
  json candidates = candidates_from(2026, 12, 17, 400);  // 20261201 is the 17th
  candidates.insert(candidates.begin(), {"2026-12-17", "2026121", "20261217 "});
  EXPECT_EQ(download({{"year", 2026}, {"candidates", candidates}}), kRealCty);
  EXPECT_EQ(source(), "bigcty-20261201.zip");
  const Paths paths = server->requested_paths();
  size_t probes = 0;
  for (const auto& p : paths) probes += p.starts_with("/bigcty/download/2026/bigcty-");
  EXPECT_EQ(probes, 21u);  // two groups of ten, then the archive itself
  EXPECT_LE(server->max_in_flight(), 10);
  EXPECT_GE(server->max_in_flight(), 2);
}

TEST_F(CtyDownload, InAGroupThePositionDecidesNotTheFirstAnswer) {
  pages_fail();
  server->rule({{"path", "/bigcty/download/*"}, {"status", 404}});
  const json c = candidates_from(2026, 12, 17, 10);
  server->rule({{"path", "/bigcty/download/2026/bigcty-" + c[2].get<std::string>() + ".zip"},
                {"from", "/bigcty/download/2026/bigcty-20260105.zip"}, {"delay", 1}});
  server->rule({{"path", "/bigcty/download/2026/bigcty-" + c[6].get<std::string>() + ".zip"},
                {"from", "/bigcty/download/2026/bigcty-20260105.zip"}});
  EXPECT_EQ(download({{"year", 2026}, {"candidates", c}}), kRealCty);
  EXPECT_EQ(source(), "bigcty-" + c[2].get<std::string>() + ".zip");
}

TEST_F(CtyDownload, FallsBackToThePlainFile) {
  // A listed archive that cannot be fetched: no probing, the plain file.
  server->rule({{"path", "/bigcty/download/2026/bigcty-20260105.zip"}, {"status", 500}});
  EXPECT_EQ(download({{"year", 2026}, {"candidates", candidates_from(2026, 12, 17, 5)}}), kRealCty);
  EXPECT_EQ(source(), "cty.dat (BIG CTY not reachable)");
  EXPECT_EQ(server->requested_paths(),
            (Paths{"/bigcty/download/2026/", "/bigcty/download/2026/bigcty-20260105.zip", "/cty/cty.dat"}));

  // No page and no candidate.
  server->reset();
  pages_fail();
  EXPECT_EQ(download({{"year", 2026}, {"candidates", json::array()}}), kRealCty);
  EXPECT_EQ(server->requested_paths().back(), "/cty/cty.dat");
}

TEST_F(CtyDownload, WhatFailsTheTestsNeverReplacesTheCache) {
  ASSERT_EQ(download({{"year", 2026}}), kRealCty);
  // A plain file that is a web page.
  pages_fail();
  server->rule({{"path", "/cty/cty.dat"}, {"html_size", 5000}});
  EXPECT_EQ(download({{"year", 2026}}),
            "!cty.dat (BIG CTY not reachable): the download doesn't look like a country file (5000 bytes) — kept the "
            "current one");
  // An archive that unpacks to too little: the plain file is not tried.
  server->reset();
  test::ZipBuilder small;
  small.add({.name = "cty.dat", .data = kRealCty.substr(0, 15000)});
  server->control({{"op", "put"}, {"path", "/test/small-cty.zip"}, {"hex", hex(small.build())}});
  server->rule({{"path", "/bigcty/download/2026/bigcty-20260105.zip"}, {"from", "/test/small-cty.zip"}});
  EXPECT_EQ(download({{"year", 2026}}),
            "!bigcty-20260105.zip: the download doesn't look like a country file (15000 bytes) — kept the current one");
  for (const auto& p : server->requested_paths()) EXPECT_NE(p, "/cty/cty.dat");
  // Everything unreachable.
  server->reset();
  server->rule({{"path", "/*"}, {"status", 503}});
  const std::string why = ": HTTP status 503 Service Unavailable";
  EXPECT_EQ(download({{"year", 2026}}),
            "!BIG CTY: no bigcty-YYYYMMDD.zip found in " + base() + "/download/2026/ or 2025/ (" + base() +
                "/download/2026/" + why + "; " + base() + "/download/2025/" + why + "; " + base() + "/" + why +
                ") — cty.dat: " + server->https("/cty/cty.dat") + why);
  EXPECT_EQ(bytes_of(h->data_dir / "cty.dat"), kRealCty);
  EXPECT_EQ(source(), "bigcty-20260105.zip");
}

}  // namespace
}  // namespace zuv
