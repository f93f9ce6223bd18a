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
      {"\xEF\xBB\xBF{\"id\":12}", "12"},                   // after a byte-order mark
      {"\xEF\xBB{\"id\":12}", std::nullopt},
      {" \xEF\xBB\xBF{\"id\":12}", std::nullopt},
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
  auto text = std::make_shared<const std::string>(
      R"({"op":"invoke","id":3,"args":{"t":"a\ud83d b \udc4d c \ud83d\udc4d"}, "payload" : [1, 2] })");
  auto ok = read_message(*text, 128);
  ASSERT_TRUE(ok.message) << ok.message.error();
  EXPECT_EQ(ok.id, "3");
  EXPECT_EQ(ok.message->find("args"), nullptr);  // kept as text, built only when a command reads it
  EXPECT_EQ(ok.payload, "[1, 2]");
  ASSERT_TRUE(ok.args);
  auto args = message_args(text, *ok.args, 128, nullptr);
  ASSERT_TRUE(args) << args.error();
  const json::Value* t = *args->find("t");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->as_string(), "a\xEF\xBF\xBD b \xEF\xBF\xBD c \xF0\x9F\x91\x8D");
  EXPECT_FALSE(t->begin.known());  // argument errors name the key, not a place

  // Broken inside what is kept as text: refused as a whole, like any other broken message.
  auto broken = read_message(R"({"op":"emit","id":8,"payload":{"a":[1,}})", 128);
  ASSERT_FALSE(broken.message);
  EXPECT_EQ(broken.id, "8");
  EXPECT_FALSE(broken.too_large);

  // More values than the message may build: its id and the budget's own text.
  json::ValueBudget budget{4, "request too large"};
  auto many = read_message(R"({"id":9,"op":"info","junk":[{},{},{},{}]})", 128, &budget);
  ASSERT_FALSE(many.message);
  EXPECT_TRUE(many.too_large);
  EXPECT_EQ(many.message.error(), "request too large");
  EXPECT_EQ(many.id, "9");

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
