// Reading a window's message: the id of a request, also of one that cannot be read.
#include <gtest/gtest.h>

#include "shell/request.h"

namespace zuv::shell {
namespace {

TEST(RequestId, IntegersOfSixtyFourBitsComeBackAsWritten) {
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {"0", true},   {"7", true},    {"-1", true}, {"18446744073709551615", true}, {"-9223372036854775808", true},
      {"18446744073709551616", false}, {"-9223372036854775809", false}, {"99999999999999999999", false},
      {"01", false}, {"-", false},   {"", false},  {"1.0", false}, {"1e3", false}, {"+1", false}, {"--1", false},
  };
  for (const auto& c : cases) {
    auto id = request_id_text(c.text);
    EXPECT_EQ(id.has_value(), c.ok) << c.text;
    if (c.ok) EXPECT_EQ(*id, c.text);
  }
}

TEST(RequestIdScanner, FindsTheTopLevelIdInAnyPieces) {
  struct Case {
    std::string message;
    std::optional<std::string> id;
  };
  const std::vector<Case> cases = {
      {R"({"op":"invoke","id":42,"args":{"x":1e400}})", "42"},
      {R"( { "id" : 7 , "args" : [1,2] } )", "7"},
      {R"({"args":{"id":1,"s":"\"id\":2"},"id":3})", "3"},   // nested and quoted ids do not count
      {R"({"args":{"id":1}})", std::nullopt},
      {R"({"id":1,"id":2})", "2"},                            // the last one counts, as in the reader
      {R"({"id":1,"id":"2"})", std::nullopt},
      {R"({"id":1.5})", std::nullopt},
      {R"({"\u0069d":9,"op":1})", "9"},
      {R"({"i\"d":9})", std::nullopt},
      {R"({"op":"invoke","id":18446744073709551615)", "18446744073709551615"},  // cut after the id
      {R"(["id",1])", std::nullopt},
      {R"({"a":"}","id":4})", "4"},
      {R"({"a":[{"b":"]"}],"id":-5})", "-5"},
      {R"(x{"id":1})", std::nullopt},
  };
  for (const auto& c : cases) {
    for (size_t cut = 0; cut <= c.message.size(); ++cut) {
      RequestIdScanner scan;
      scan.feed(c.message.substr(0, cut));
      scan.feed(c.message.substr(cut));
      scan.finish();
      EXPECT_EQ(scan.id(), c.id) << c.message << " cut at " << cut;
    }
  }
}

TEST(ReadMessage, ReadsWhatAPageSendsAndNamesTheIdOfWhatItCannot) {
  auto ok = read_message(R"({"op":"invoke","id":3,"args":{"t":"a\ud83d b \udc4d c \ud83d\udc4d"}})", 128);
  ASSERT_TRUE(ok.message) << ok.message.error();
  EXPECT_EQ(ok.id, "3");
  const json::Value* args = ok.message->find("args");
  ASSERT_TRUE(args);
  EXPECT_EQ(args->find("t")->as_string(), "a\xEF\xBF\xBD b \xEF\xBF\xBD c \xF0\x9F\x91\x8D");
  EXPECT_FALSE(args->begin.known());  // argument errors name the key, not a place

  auto big = read_message(R"({"op":"invoke","id":4,"args":{"n":1e400}})", 128);
  ASSERT_FALSE(big.message);
  EXPECT_EQ(big.id, "4");

  auto deep = read_message(R"({"id":5,"a":)" + std::string(10, '[') + std::string(10, ']') + "}", 8);
  ASSERT_FALSE(deep.message);
  EXPECT_EQ(deep.message.error().rfind("recursion limit exceeded", 0), 0u);
  EXPECT_EQ(deep.id, "5");

  auto array = read_message(R"([{"id":6}])", 128);
  ASSERT_FALSE(array.message);
  EXPECT_EQ(array.message.error(), "expected an object");
  EXPECT_FALSE(array.id);
}

}  // namespace
}  // namespace zuv::shell
