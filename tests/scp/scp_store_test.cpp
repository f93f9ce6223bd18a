/*
 * Exercises the in-memory store of calls: the built-in starter list, the line rules, membership,
 * search and replacement under concurrent readers. The scp list and the known calls live side by
 * side in one store but follow different rules, since scp queries are trimmed and upper-cased
 * while known calls must match exactly. Command functions return JSON or text replies, and the
 * plain functions beneath them are tested on small lists. Most tests replace the starter list
 * through store_with first, so their expected results rest on sorted input.
 */
#include "scp/scp_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include <fmt/format.h>

#include "scp/scp_commands.h"
#include "scp/scp_line.h"

namespace zuv {
namespace {

// Sorts by bytes before handing the list over, matching the order of the built-in list. Repeats
// are not removed here, so callers pass distinct calls.
std::shared_ptr<ScpStore> store_with(std::vector<std::string> calls) {
  auto store = scp_store_new();
  std::sort(calls.begin(), calls.end());
  set_scp_calls(*store, std::move(calls));
  return store;
}

TEST(ScpStarter, StartsWithTheBuiltInList) {
  auto store = scp_store_new();
  const ScpStatus status = scp_status_snapshot(*store);
  EXPECT_EQ(status, (ScpStatus{130, "starter", ""}));
  EXPECT_TRUE(std::is_sorted(store->calls.begin(), store->calls.end()));
  // In a sorted list equal calls are neighbours, so finding no equal pair proves there are no
  // repeats.
  EXPECT_EQ(std::adjacent_find(store->calls.begin(), store->calls.end()), store->calls.end());
  // Each built-in call must pass the line rule unchanged, as if it had been read from a file.
  for (const auto& call : store->calls) EXPECT_EQ(parse_scp_line(call), call);
  EXPECT_EQ(known_count(*store), 0u);
  EXPECT_FALSE(store->patterns.has_value());
  EXPECT_EQ(scp_status(*store)->dump(), R"({"count":130,"source":"starter","date":""})");
}

TEST(ScpStarter, AnswersTheCommandsFromTheStarterList) {
  auto store = scp_store_new();
  // The query ends in U+2003, which is trimmed like the space before it. Four calls begin with K1;
  // OK1RF only contains it and comes last.
  EXPECT_EQ(scp_search(*store, " k1\xE2\x80\x83", 10)->dump(), R"(["K1AR","K1DG","K1LZ","K1TO","OK1RF"])");
  EXPECT_EQ(scp_search(*store, "K1", 2)->dump(), R"(["K1AR","K1DG"])");
  // Without the no-break space one character is left, too short for a search.
  EXPECT_EQ(scp_search(*store, "\xC2\xA0k", 10)->dump(), "[]");
  EXPECT_EQ(*scp_contains_any(*store, {"n0ne", "\xC2\xA0w1aw\xE2\x80\x83", "K1AR"}), "\xC2\xA0W1AW\xE2\x80\x83");
  EXPECT_EQ(*scp_contains_any(*store, {"K\xC3\x98RF"}), "");  // the slashed-zero line was skipped
  EXPECT_EQ(scp_status(*store)->dump(), R"({"count":130,"source":"starter","date":""})");
}

TEST(ScpLineRule, KeepsOnlyCallLines) {
  struct Case { const char* line; std::optional<std::string> want; };
  // Twelve characters pass and thirteen do not. A call needs both a letter and a digit; a slash is
  // allowed, while a hyphen or an inner space refuses the line.
  const Case cases[] = {
      {"K1ABC", "K1ABC"},         {"  dl1ab \r", "DL1AB"},   {"\xC2\xA0k1abc\xE2\x80\x83", "K1ABC"},
      {"DL/K1ABC", "DL/K1ABC"},   {"K1ABC/P", "K1ABC/P"},    {"K\xC3\x98RF", std::nullopt},
      {"K1", std::nullopt},       {"K1ABCDEFGHIJK", std::nullopt},  {"K1ABCDEFGHIJ", "K1ABCDEFGHIJ"},
      {"ABCDE", std::nullopt},    {"12345", std::nullopt},   {"K1-AB", std::nullopt},
      {"# K1ABC", std::nullopt},  {"!K1ABC", std::nullopt},  {"", std::nullopt},
      {"   ", std::nullopt},      {"K1 AB", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_scp_line(c.line), c.want) << c.line;
}

TEST(ScpLineRule, TextIsSortedByBytesWithoutRepeats) {
  const auto calls = parse_scp_text("# comment\r\nK1ABC\r\n\r\nk1abc\nK1AB/P\nK1A1\n9A1A\nK1ABCD");
  // In byte order "/" comes before digits and digits before letters, so K1AB/P precedes K1ABC. The
  // lower-case k1abc merges with K1ABC.
  EXPECT_EQ(calls, (std::vector<std::string>{"9A1A", "K1A1", "K1AB/P", "K1ABC", "K1ABCD"}));
}

TEST(ScpContains, TrimsAndUpperCasesOnlyForTheScpList) {
  auto store = store_with({"K1ABC", "W1AW"});
  set_known_calls(*store, {"K1ABC"});
  EXPECT_TRUE(scp_contains(*store, " k1abc\t"));
  EXPECT_TRUE(scp_contains(*store, "\xC2\xA0k1abc\xE2\x80\x83"));  // U+00A0, U+2003
  EXPECT_FALSE(scp_contains(*store, "K1AB"));
  // Callers must pass known calls already trimmed and in upper case; the same text succeeds
  // against the scp list above.
  EXPECT_FALSE(known_contains(*store, " k1abc\t"));
  EXPECT_FALSE(known_contains(*store, "k1abc"));
  EXPECT_TRUE(known_contains(*store, "K1ABC"));
  set_scp_calls(*store, {});
  EXPECT_FALSE(scp_contains(*store, "K1ABC"));
}

TEST(ScpSearch, PrefixMatchesFirstThenSubstringMatchesInListOrder) {
  auto store = store_with({"AK1AB", "K1AB", "K1ABK1", "K1XY", "XK1A", "ZZK1", "W1AW"});
  EXPECT_TRUE(scp_search_calls(*store, "K", 10).empty());
  EXPECT_TRUE(scp_search_calls(*store, "  ", 10).empty());
  // Seven bytes, but a single character once both U+2003 are trimmed.
  EXPECT_TRUE(scp_search_calls(*store, "\xE2\x80\x83k\xE2\x80\x83", 10).empty());
  // K1ABK1 holds the query twice and is listed once, in the prefix group.
  EXPECT_EQ(scp_search_calls(*store, " k1 ", 10),
            (std::vector<std::string>{"K1AB", "K1ABK1", "K1XY", "AK1AB", "XK1A", "ZZK1"}));
  // AK1AB comes first in the sorted list, yet the three prefix matches use up the limit.
  EXPECT_EQ(scp_search_calls(*store, "K1", 3), (std::vector<std::string>{"K1AB", "K1ABK1", "K1XY"}));
  EXPECT_EQ(scp_search_calls(*store, "K1", 4),
            (std::vector<std::string>{"K1AB", "K1ABK1", "K1XY", "AK1AB"}));
  EXPECT_TRUE(scp_search_calls(*store, "K1", 0).empty());
}

TEST(ScpSearch, CommandLimitsMaxTo50) {
  std::vector<std::string> many;
  // Makes K100A to K179A, 80 matches for "k1", so the reply of 50 comes from the command's own
  // limit and not from a lack of calls.
  for (int i = 0; i < 80; ++i) many.push_back(fmt::format("K{}A", 100 + i));
  auto store = store_with(many);
  auto reply = scp_search(*store, "k1", 100);
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(reply->size(), 50u);
  EXPECT_EQ((*reply)[0], "K100A");
  EXPECT_EQ(scp_search(*store, "k", 100)->dump(), "[]");
}

TEST(ScpContainsAny, AnswersTheFirstListedCallUpperCased) {
  auto store = store_with({"K1ABC", "W1AW"});
  EXPECT_EQ(*scp_contains_any(*store, {"k1abc"}), "K1ABC");
  // The order of the argument decides: w1aw is the first call found, although K1ABC comes earlier
  // in the store.
  EXPECT_EQ(*scp_contains_any(*store, {"N0NE", "w1aw", "K1ABC"}), "W1AW");
  EXPECT_EQ(*scp_contains_any(*store, {}), "");
  EXPECT_EQ(*scp_contains_any(*store, {"N0NE", "XX"}), "");
  // Found after trimming, answered otherwise unchanged.
  EXPECT_EQ(*scp_contains_any(*store, {"\xC2\xA0w1aw "}), "\xC2\xA0W1AW ");
}

TEST(ScpStore, KnownCallsDoNotTouchTheScpStatus) {
  auto store = scp_store_new();
  const ScpStatus before = scp_status_snapshot(*store);
  set_known_calls(*store, {"AA1AA", "K1ABC", "W1AW"});
  EXPECT_EQ(known_count(*store), 3u);
  EXPECT_EQ(scp_status_snapshot(*store), before);
}

TEST(ScpStore, ReadersSeeWholeListsWhileTheyAreReplaced) {
  auto store = store_with({"K1ABC"});
  const std::vector<std::string> a{"K1ABC", "K2ABC"}, b{"K3ABC", "K4ABC"};
  std::atomic<bool> stop{false};
  // Readers only count mismatches; the total is checked once they have all been joined.
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t)
    readers.emplace_back([&] {
      while (!stop.load()) {
        const auto seen = scp_search_calls(*store, "ABC", 10);
        // Every call used here contains ABC, so a search returns the complete list. A mixture such
        // as K1ABC with K4ABC equals none of the three valid lists and counts as torn.
        if (seen != a && seen != b && seen != std::vector<std::string>{"K1ABC"}) ++torn;
        (void)known_contains(*store, "K1ABC");
        (void)scp_contains(*store, "k3abc");
        (void)scp_status_snapshot(*store);
      }
    });
  // The two lists alternate in opposite phase between scp and known calls, so both are being
  // replaced while the readers run.
  for (int i = 0; i < 2000; ++i) {
    set_scp_calls(*store, i % 2 ? a : b);
    set_known_calls(*store, i % 2 ? b : a);
    set_scp_source(*store, "file:" + std::to_string(i));
  }
  // Must come before the joins, because the readers loop until they see it.
  stop = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace zuv
