/*
 * Checks the writing side: short forms for floats, indented and compact output, string escaping,
 * and integers at their limits. Several tests compare with nlohmann's own dump or with the text
 * that was parsed, since output has to match what the other writer or the sender produced.
 */
#include <gtest/gtest.h>

#include "json/parse.h"
#include "json/write.h"

using namespace zuv::json;
using nlohmann::ordered_json;

namespace {

TEST(Write, ShortestFloat) {
  // Widening 45.45f directly to double would expose its rounding error as extra digits; the
  // shortest decimal that still names the same float is wanted. Whole values lose their fraction,
  // minus zero its sign, and NaN becomes null.
  EXPECT_EQ(json_float(45.45f).dump(), "45.45");
  EXPECT_EQ(json_float(0.1f).dump(), "0.1");
  EXPECT_EQ(json_float(2125.0f).dump(), "2125");
  EXPECT_EQ(json_float(-0.0f).dump(), "0");
  EXPECT_EQ(json_float(-65.5f).dump(), "-65.5");
  EXPECT_EQ(json_float(1e-8f).dump(), "1e-08");
  EXPECT_EQ(json_float(std::numeric_limits<float>::quiet_NaN()).dump(), "null");
  ordered_json cfg;
  cfg["mark_hz"] = json_float(2125.0f);
  cfg["baud"] = json_float(45.45f);
  EXPECT_EQ(cfg.dump(), R"({"mark_hz":2125,"baud":45.45})");
}

TEST(Write, PrettyForm) {
  ordered_json idx;
  idx["active"] = "log-1";
  idx["logs"] = ordered_json::array();
  // An empty array stays on one line; only filled ones are broken up, two spaces per level.
  EXPECT_EQ(dump_pretty(idx), "{\n  \"active\": \"log-1\",\n  \"logs\": []\n}");
  ordered_json meta;
  meta["id"] = "log-1";
  meta["created"] = 5;
  idx["logs"].push_back(meta);
  EXPECT_EQ(dump_pretty(idx),
            "{\n  \"active\": \"log-1\",\n  \"logs\": [\n    {\n      \"id\": \"log-1\",\n"
            "      \"created\": 5\n    }\n  ]\n}");
}

TEST(Write, StringEscapesMatchTheDocumentWriter) {
  std::string all;
  // Covers the ASCII characters except zero, which is tested below through a string_view with an
  // explicit length, since a plain C string would end there.
  for (int c = 1; c < 0x80; ++c) all += static_cast<char>(c);
  all += "\xc3\xa8\xf0\x9f\x98\x80/";
  std::string mine;
  append_string(mine, all);
  EXPECT_EQ(mine, ordered_json(all).dump());
  std::string nul;
  append_string(nul, std::string_view("\0x", 2));
  EXPECT_EQ(nul, "\"\\u0000x\"");
  // What a text costs in a message, without writing it.
  EXPECT_EQ(string_size(all), mine.size());
  // Each newline is written as two bytes, \n, and the quotes add two: 10 * 2 + 2 = 22.
  EXPECT_EQ(string_size(std::string(10, '\n')), 22u);
}

TEST(Write, ParsedValuesAsSent) {
  const std::string text = R"({"a":[1,-2,0.10,1e300,18446744073709551615,99999999999999999999],"b":{"c":null,"d":true},"e":"x\"y\u00e8"})";
  auto v = parse(text);
  ASSERT_TRUE(v.ok());
  std::string out;
  append_value(out, *v);
  EXPECT_EQ(out, R"({"a":[1,-2,0.10,1e300,18446744073709551615,99999999999999999999],"b":{"c":null,"d":true},"e":"x\"y)"
                 "\xc3\xa8\"}");
  std::string built;
  // Values made in code have no source text, so their digits come from the number itself.
  append_value(built, make_array({make_float(0.5), make_signed(-3), make_unsigned(7), make_string("q")}));
  EXPECT_EQ(built, R"([0.5,-3,7,"q"])");
}

TEST(Write, Integers) {
  std::string s;
  append_int(s, INT64_MIN);
  s += ',';
  append_uint(s, UINT64_MAX);
  EXPECT_EQ(s, "-9223372036854775808,18446744073709551615");
}

// An event's payload travels as written, without its white space: the same value, strings and
// numbers untouched.
TEST(Write, CompactKeepsTheValueAndDropsOnlyWhiteSpace) {
  struct Case {
    const char* text;
    const char* compact;
  };
  const Case cases[] = {
      {" { \"a b\" : [ 1 , 2.50e3 ,\n\t-0 ] ,\r\n \"c\":\"x\\\" y\\\\\" } ", R"({"a b":[1,2.50e3,-0],"c":"x\" y\\"})"},
      {R"("  \u00e8 \ud83d ")", R"("  \u00e8 \ud83d ")"},
      {"null", "null"},
      {" [ ] ", "[]"},
  };
  for (const auto& c : cases) {
    // The leading "<" shows that append_compact() adds to the string and does not replace it.
    std::string out = "<";
    append_compact(out, c.text);
    EXPECT_EQ(out, std::string("<") + c.compact) << c.text;
  }
}

}  // namespace

