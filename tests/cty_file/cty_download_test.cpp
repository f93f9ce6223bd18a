// The country-file download against the fixture server: listing pages, probes, the plain file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <sstream>

#include "../common/peak_memory.h"
#include "../fixture_http/fixture_test.h"
#include "../zip/zip_builder.h"
#include "common/transfer_limits.h"
#include "cty_file/cty_download.h"

#include <fmt/format.h>

namespace zuv {
namespace {

namespace fs = std::filesystem;
using test::bytes_of;
using nlohmann::json;
using Paths = std::vector<std::string>;

const std::string kRealCtyDat = bytes_of("/usr/share/hamradio-files/cty.dat");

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

// Each invalid byte becomes three as text: the text out of an archive is measured before it is
// made, up to exactly the largest text the cache may hold.
TEST(CtyArchiveText, IsBoundedBeforeItIsMade) {
  auto text_of = [](const std::string& data, uint16_t method = 0) {
    test::ZipBuilder b;
    b.add({.name = "cty.dat", .data = data, .method = method});
    auto r = cty_extract_dat(b.build());
    return r.ok() ? r.value() : "!" + r.error();
  };
  EXPECT_EQ(text_of("K1ABC \xF0\x9F\x98" "A \xE8"), "K1ABC \xEF\xBF\xBD" "A \xEF\xBF\xBD");
  const size_t cap = limits::kMaxTextFileBytes;
  ASSERT_EQ(cap % 3, 0u);
  EXPECT_EQ(text_of(std::string(cap / 3, '\xFF')).size(), cap);
  EXPECT_EQ(text_of(std::string(cap / 3 + 1, '\xFF')), "!zip: cty.dat: text larger than " + std::to_string(cap) + " bytes");
  EXPECT_EQ(text_of(std::string(cap + 1, 'x'), 8).substr(0, 27), "!zip: inflate cty.dat: infl");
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
  EXPECT_EQ(download({{"year", 2026}}), kRealCtyDat);
  EXPECT_EQ(source(), "bigcty-20260105.zip");
  EXPECT_EQ(bytes_of(h->data_dir / "cty.dat"), kRealCtyDat);
  EXPECT_EQ(server->requested_paths(), (Paths{"/bigcty/download/2026/", "/bigcty/download/2026/bigcty-20260105.zip"}));
  EXPECT_EQ(server->control({{"op", "log"}})["log"][0]["ua"], "Mozilla/5.0 (Windows NT 10.0; Win64; x64) ZUV-RTTY/2.1.9");

  server->clear_log();
  EXPECT_EQ(download({{"year", nullptr}}), kRealCtyDat);  // null means 2026
  EXPECT_EQ(server->requested_paths()[0], "/bigcty/download/2026/");

  server->clear_log();
  EXPECT_EQ(download({{"year", 2030}}), kRealCtyDat);
  EXPECT_EQ(server->requested_paths(), (Paths{"/bigcty/download/2030/", "/bigcty/download/2029/", "/bigcty/",
                                              "/bigcty/download/2026/bigcty-20260105.zip"}));
}

TEST_F(CtyDownload, AnEmptyYearFallsBackToThePreviousYearsFolder) {
  server->rule({{"path", "/bigcty/download/2026/"}, {"body", "<html>nothing yet</html>"}});
  EXPECT_EQ(download({{"year", 2026}}), kRealCtyDat);
  EXPECT_EQ(source(), "bigcty-20251220.zip");
  EXPECT_EQ(server->requested_paths().back(), "/bigcty/download/2025/bigcty-20251220.zip");
}

TEST_F(CtyDownload, ProbesTenCandidatesAtATimeAndTakesTheFirstThatAnswers) {
  pages_fail();
  server->rule({{"path", "/bigcty/download/2026/*"}, {"status", 404}, {"delay", 0.3}});
  server->rule({{"path", "/bigcty/download/2026/bigcty-20261201.zip"}, {"from", "/bigcty/download/2026/bigcty-20260105.zip"}});
  json candidates = candidates_from(2026, 12, 17, 400);  // 20261201 is the 17th
  candidates.insert(candidates.begin(), {"2026-12-17", "2026121", "20261217 "});
  EXPECT_EQ(download({{"year", 2026}, {"candidates", candidates}}), kRealCtyDat);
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
  EXPECT_EQ(download({{"year", 2026}, {"candidates", c}}), kRealCtyDat);
  EXPECT_EQ(source(), "bigcty-" + c[2].get<std::string>() + ".zip");
}

TEST_F(CtyDownload, FallsBackToThePlainFile) {
  // A listed archive that cannot be fetched: no probing, the plain file.
  server->rule({{"path", "/bigcty/download/2026/bigcty-20260105.zip"}, {"status", 500}});
  EXPECT_EQ(download({{"year", 2026}, {"candidates", candidates_from(2026, 12, 17, 5)}}), kRealCtyDat);
  EXPECT_EQ(source(), "cty.dat (BIG CTY not reachable)");
  EXPECT_EQ(server->requested_paths(),
            (Paths{"/bigcty/download/2026/", "/bigcty/download/2026/bigcty-20260105.zip", "/cty/cty.dat"}));

  // No page and no candidate.
  server->reset();
  pages_fail();
  EXPECT_EQ(download({{"year", 2026}, {"candidates", json::array()}}), kRealCtyDat);
  EXPECT_EQ(server->requested_paths().back(), "/cty/cty.dat");
}

TEST_F(CtyDownload, WhatFailsTheTestsNeverReplacesTheCache) {
  ASSERT_EQ(download({{"year", 2026}}), kRealCtyDat);
  // A plain file that is a web page.
  pages_fail();
  server->rule({{"path", "/cty/cty.dat"}, {"html_size", 5000}});
  EXPECT_EQ(download({{"year", 2026}}),
            "!cty.dat (BIG CTY not reachable): the download doesn't look like a country file (5000 bytes) — kept the "
            "current one");
  // An archive that unpacks to too little: the plain file is not tried.
  server->reset();
  test::ZipBuilder small;
  small.add({.name = "cty.dat", .data = kRealCtyDat.substr(0, 15000)});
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
  EXPECT_EQ(bytes_of(h->data_dir / "cty.dat"), kRealCtyDat);
  EXPECT_EQ(source(), "bigcty-20260105.zip");
}

// A listing page naming 400 000 archives: searched in a moment, on the blocking pool. Five such
// downloads at once leave the runtime's threads free, so a command sent meanwhile is answered at
// once, and each download takes the newest archive.
TEST_F(CtyDownload, AHugeListingPageIsSearchedQuicklyAndOffTheCommandThreads) {
  std::string page;
  page.reserve(400001 * 20);
  for (uint32_t i = 0; i < 400000; ++i) page += fmt::format("bigcty-{:08}.zip\n", 10000000 + i);
  page += "bigcty-20260105.zip\n";
  server->control({{"op", "put"}, {"path", "/bigcty/download/2026/"}, {"body", page}});

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  std::vector<std::future<std::string>> downloads;
  for (int i = 0; i < 5; ++i)
    downloads.push_back(std::async(std::launch::async, [&] { return download({{"year", 2026}}); }));
  auto running = [&] {
    for (auto& d : downloads)
      if (d.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return true;
    return false;
  };
  Clock::duration slowest{};
  int answered = 0;
  while (running()) {
    const auto asked = Clock::now();
    ASSERT_TRUE(call("scp_status").ok);
    slowest = std::max(slowest, Clock::now() - asked);
    ++answered;
  }
  const auto took = Clock::now() - start;
  for (auto& d : downloads) EXPECT_EQ(d.get(), kRealCtyDat);
  EXPECT_EQ(source(), "bigcty-20260105.zip");
  const auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
  std::cout << "five downloads of a 400 000-name listing page: " << ms(took) << " ms; " << answered
            << " commands answered meanwhile, the slowest in " << ms(slowest) << " ms\n";
  // Generous bounds for a loaded machine: the search itself takes milliseconds (make bench).
  EXPECT_LT(took, std::chrono::seconds(15));
  EXPECT_LT(slowest, std::chrono::seconds(2));
}

// A page larger than a listing page may be is refused as it arrives, like an unreachable one.
TEST_F(CtyDownload, AListingPageHasItsLimit) {
  server->rule({{"path", "/bigcty/download/2026/"}, {"body_size", kCtyListingPageMaxBytes + 1}, {"filler", "bigcty-20260105.zip "}});
  EXPECT_EQ(download({{"year", 2026}}), kRealCtyDat);
  EXPECT_EQ(source(), "bigcty-20251220.zip");  // from the next page
}

// Answers that would swell far beyond any country file: each is refused, the cache stays as it
// was, and the process grows by little more than the largest text it may keep.
TEST_F(CtyDownload, SwollenAnswersAreRefusedWithinBoundedMemory) {
  ASSERT_EQ(download({{"year", 2026}}), kRealCtyDat);
  const std::string cap = std::to_string(limits::kMaxTextFileBytes);
  auto zip_of = [](size_t bytes, char fill) {
    test::ZipBuilder b;
    b.add({.name = "cty.dat", .data = std::string(bytes, fill)});
    return hex(b.build());
  };
  struct Case {
    std::string what;
    std::function<void()> serve;
    std::string answer;  // the reply, or "!" and the start of the error
  };
  const std::vector<Case> cases = {
      // 255 MiB of 0xFF as cty.dat: inflating stops at the cap; the plain file is taken instead.
      {"archive of 255 MiB of 0xFF",
       [&] {
         server->control({{"op", "put"}, {"path", "/test/ff.zip"}, {"hex", zip_of(size_t{255} << 20, '\xFF')}});
         server->rule({{"path", "/bigcty/download/2026/bigcty-20260105.zip"}, {"from", "/test/ff.zip"}});
       },
       kRealCtyDat},
      // 60 MiB of 0xFF: within the cap, but three times that as text.
      {"archive of 60 MiB of 0xFF",
       [&] {
         server->control({{"op", "put"}, {"path", "/test/ff.zip"}, {"hex", zip_of(size_t{60} << 20, '\xFF')}});
         server->rule({{"path", "/bigcty/download/2026/bigcty-20260105.zip"}, {"from", "/test/ff.zip"}});
       },
       kRealCtyDat},
      // A plain file of 255 MiB that would pass the content test, 260 KB on the wire.
      {"plain file of 255 MiB (gzip)",
       [&] {
         pages_fail();
         std::string text;
         text.reserve(size_t{255} << 20);
         while (text.size() < (size_t{255} << 20)) text += "United States;\n";
         test::serve_gzip(*server, "/cty/cty.dat", text);
       },
       "!BIG CTY: "},
  };
  for (const Case& c : cases) {
    server->reset();
    c.serve();
    test::PeakGrowth peak;
    const std::string answer = download({{"year", 2026}});
    const uint64_t grown = peak.growth();
    if (c.answer.starts_with("!")) {
      EXPECT_TRUE(answer.starts_with(c.answer)) << c.what << ": " << answer.substr(0, 300);
      EXPECT_TRUE(answer.ends_with("cty.dat: " + server->https("/cty/cty.dat") + ": decoded body larger than " + cap +
                                   " bytes"))
          << answer.substr(0, 300);
    } else {
      EXPECT_EQ(answer, c.answer) << c.what;
    }
    EXPECT_EQ(bytes_of(h->data_dir / "cty.dat"), kRealCtyDat) << c.what;
    std::cout << c.what << ": peak +" << (grown >> 20) << " MiB\n";
    EXPECT_LT(grown, 220 * test::PeakGrowth::MiB) << c.what;
  }
}

}  // namespace
}  // namespace zuv
