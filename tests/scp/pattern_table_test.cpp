/*
 * Parses pattern text into a table grouped by prefix and looks calls up in it, first directly and
 * then through the store that holds the current table.
 */
#include "scp/pattern_table.h"

#include <gtest/gtest.h>

#include "scp/scp_store.h"

namespace zuv {
namespace {

// Flattens the table in map order, then list order within a prefix, so one comparison covers
// content and order.
std::vector<std::pair<std::string, bool>> entries(const PatternTable& t) {
  std::vector<std::pair<std::string, bool>> out;
  for (const auto& [key, list] : t.by_prefix)
    for (const auto& p : list) out.emplace_back(p.pattern, p.plus);
  return out;
}

TEST(PatternFile, ParsesLinesByTheRules) {
  // Several plus signs, a space after the plus, lower case, CRLF and a missing final newline are
  // accepted; a space before the plus is not. A repeated pattern is kept twice and counted twice.
  const PatternTable t = parse_pattern_file(
      "+\n\n   \n++K1A@@\n +K2A#\n+ k3a@\nW1\nW#A@\nK1@A\nK1A/@\nK1A-B\nk4a##@\r\nK4A##@\nK5A@");
  EXPECT_EQ(entries(t), (std::vector<std::pair<std::string, bool>>{
                            {"K1A@@", true}, {"K3A@", true}, {"K4A##@", false}, {"K4A##@", false},
                            {"K5A@", false}}));
  EXPECT_EQ(t.count, 5u);
  EXPECT_EQ(parse_pattern_file("").count, 0u);
}

TEST(PatternLookup, AnswersTwoThreeOrFour) {
  const PatternTable t = parse_pattern_file("K1A@@\nK1A##\n+K1A@@@\nK1A@@@\nW1A@\n+W1A@\n");
  struct Case { const char* call; uint32_t want; };
  // 3 is a match without a plus, 2 a match with one, 4 no match. "@" stands for a letter and "#"
  // for a digit, so K1AB1 fits neither K1A@@ nor K1A##.
  const Case cases[] = {
      {"K1ABC", 3}, {"K1A12", 3}, {"K1ABCD", 2}, {"W1AB", 2},  // "+" wins in either order
      {"K1A", 4},   {"K1AB1", 4}, {"K1ABCDE", 4},              // no pattern of that length
      {"K1", 4},    {"N1ABC", 4}, {"K1A/P", 4},  {"K1Abc", 4},
  };
  for (const auto& c : cases) EXPECT_EQ(pattern_table_lookup(t, c.call), c.want) << c.call;
  const PatternTable empty = parse_pattern_file("garbage\n--\n");
  EXPECT_EQ(pattern_table_lookup(empty, "K1ABC"), 4u);
}

TEST(PatternCheck, TwoUntilATableIsLoaded) {
  auto store = scp_store_new();
  for (const char* c : {"K1ABC", "K1", "", "ZZZZZZZ"}) EXPECT_EQ(pattern_check(*store, c), 2u) << c;
  set_pattern_table(*store, parse_pattern_file("K1A@@\n"));
  EXPECT_EQ(pattern_check(*store, "K1ABC"), 3u);
  EXPECT_EQ(pattern_check(*store, "K1"), 4u);
  // A table without patterns still counts as loaded, so the answer is 4 and not the 2 given before
  // loading.
  set_pattern_table(*store, parse_pattern_file("no valid -- line\n"));
  EXPECT_EQ(pattern_check(*store, "K1ABC"), 4u);
}

}  // namespace
}  // namespace zuv
