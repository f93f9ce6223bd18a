/*
 * Checks how a log operation is read from JSON and what it then does to a list of QSOs. The
 * reading tests turn text into a value through the nlohmann bridge and pass it to read_log_op_arg,
 * comparing either the exact error text or the variant that comes out. Lists of QSOs go to
 * read_qsos_text directly as text. The apply test needs no JSON: it runs operations one after
 * another on the same vector, so each expectation builds on the steps before it.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "json/nlohmann_bridge.h"
#include "log_storage/log_op.h"

using namespace zuv::logs;
namespace json = zuv::json;

namespace {

// A QSO may be written as an array in field order. Eleven elements is the shortest accepted form,
// ending with serialSent and leaving out the six optional fields.
const char* kQso11 = R"(["a",1,"K1A",7000000,"40m","RTTY","599","599","","",3])";
// One element short: serialSent is missing.
const char* kQso10 = R"(["a",1,"K1A",7000000,"40m","RTTY","599","599","",""])";
// The eleven values, six nulls for the optional fields and one element too many.
const char* kQso18 = R"(["a",1,"K1A",7,"40m","RTTY","599","599","","",3,null,null,null,null,null,null,0])";
// Covers the edges of the object form: a negative ts, the largest u32 as serialSent, an unknown
// key `rst` that is skipped, and a null `note` that counts as absent.
const char* kQsoObj =
    R"({"id":"b","ts":-5,"call":"K1B","freqHz":7000000,"band":"40m","mode":"RTTY","rstSent":"599",)"
    R"("rstRcvd":"599","exchSent":"","exchRcvd":"","serialSent":4294967295,"rst":"ignored","note":null})";

// Arguments arrive as the bridge parsed them: no positions.
json::Value arg(const std::string& text) { return *json::from_nlohmann(nlohmann::json::parse(text)); }

// Returns "(ok)" for accepted input, so a case that wrongly succeeds shows up as a text mismatch
// and error() is never asked of a good result.
std::string op_error(const std::string& text) {
  auto r = read_log_op_arg(arg(text));
  return r.ok() ? "(ok)" : r.error();
}

// In the array form the lengths in the messages leave out the tag: ["remove","a","b"] is reported
// as length 2, and ["add"] as length 0.
TEST(LogOpRead, ErrorTexts) {
  struct Case { std::string text, error; };
  const std::string q11 = kQso11, q10 = kQso10, q18 = kQso18;
  const Case cases[] = {
      {R"({"qso":1})", "missing field `op`"},
      {R"([])", "missing field `op`"},
      {R"({"op":"ADD"})", "unknown variant `ADD`, expected one of `add`, `remove`, `update`, `clear`"},
      {R"({"op":1})", "invalid type: integer `1`, expected variant identifier"},
      {R"([null])", "invalid type: null, expected variant identifier"},
      {R"(5)", "invalid type: integer `5`, expected internally tagged enum LogOp"},
      {R"("add")", "invalid type: string \"add\", expected internally tagged enum LogOp"},
      {R"({"op":"add"})", "missing field `qso`"},
      {R"({"op":"update","id":"x"})", "missing field `qso`"},
      {R"({"op":"remove"})", "missing field `id`"},
      {R"({"op":"remove","id":5})", "invalid type: integer `5`, expected a string"},
      {R"(["add"])", "invalid length 0, expected struct variant LogOp::Add with 1 element"},
      {R"(["update"])", "invalid length 0, expected struct variant LogOp::Update with 1 element"},
      {R"(["remove"])", "invalid length 0, expected struct variant LogOp::Remove with 1 element"},
      {R"(["remove","a","b"])", "invalid length 2, expected 1 element in sequence"},
      {R"(["clear",1])", "invalid length 1, expected 0 elements in sequence"},
      {R"({"op":"add","qso":)" + q10 + "}", "invalid length 10, expected struct Qso with 17 elements"},
      {R"({"op":"add","qso":)" + q18 + "}", "invalid length 18, expected 17 elements in sequence"},
      {R"({"op":"add","qso":"x"})", "invalid type: string \"x\", expected struct Qso"},
      {R"({"op":"add","qso":{"id":"a","call":"K"}})", "missing field `ts`"},
      {R"({"op":"add","qso":{"id":"a","ts":1,"call":"K","freqHz":14085000.0}})",
       "invalid type: floating point `14085000.0`, expected u64"},
      {R"({"op":"add","qso":["a",1,"K",1,"","","","","","",4294967296]})",
       "invalid value: integer `4294967296`, expected u32"},
  };
  for (const auto& c : cases) EXPECT_EQ(op_error(c.text), c.error) << c.text;
}

TEST(LogOpRead, Forms) {
  // The tag comes after the payload here, so the reader can't rely on `op` being the first key.
  auto tag_last = read_log_op_arg(arg(std::string(R"({"qso":)") + kQsoObj + R"(,"op":"add"})"));
  ASSERT_TRUE(tag_last.ok()) << tag_last.error();
  const Qso& q = std::get<LogOpAdd>(*tag_last).qso;
  EXPECT_EQ(q.ts, -5);
  EXPECT_EQ(q.serialSent, 4294967295u);
  EXPECT_FALSE(q.note.has_value());

  // The object form of clear tolerates an extra key, while the array form refuses an extra
  // element, as ErrorTexts shows with ["clear",1].
  auto clear = read_log_op_arg(arg(R"({"op":"clear","id":"x"})"));
  ASSERT_TRUE(clear.ok());
  EXPECT_TRUE(std::holds_alternative<LogOpClear>(*clear));
  EXPECT_TRUE(std::holds_alternative<LogOpClear>(*read_log_op_arg(arg(R"(["clear"])"))));
  auto remove = read_log_op_arg(arg(R"(["remove","q7"])"));
  ASSERT_TRUE(remove.ok());
  EXPECT_EQ(std::get<LogOpRemove>(*remove).id, "q7");

  auto add11 = read_log_op_arg(arg(std::string(R"(["update",)") + kQso11 + "]"));
  ASSERT_TRUE(add11.ok()) << add11.error();
  const Qso& u = std::get<LogOpUpdate>(*add11).qso;
  // Optional fields beyond the end of a short array must come out unset, not as empty values.
  EXPECT_FALSE(u.note || u.name || u.qth || u.operator_ || u.freqRxHz || u.grid);
}

// A list of QSOs is read from its text one QSO at a time, with the errors of a read from values.
TEST(LogOpRead, QsoList) {
  // These options are meant to match arguments parsed by the bridge; the error texts expected
  // below carry no position.
  json::ParseOptions args;
  args.positions = false;
  args.last_key_wins = true;
  auto list = read_qsos_text(std::string("[") + kQsoObj + "," + kQso11 + "]", args);
  ASSERT_TRUE(list.ok()) << list.error();
  EXPECT_EQ(list->size(), 2u);
  EXPECT_EQ(read_qsos_text(std::string("[") + kQsoObj + "," + kQso18 + "]", args).error(),
            "invalid length 18, expected fewer elements in array");
  EXPECT_EQ(read_qsos_text(R"({"a":1})", args).error(), "invalid type: map, expected a sequence");
  EXPECT_EQ(read_qsos_text(R"(null)", args).error(), "invalid type: null, expected a sequence");
  EXPECT_EQ(read_qsos_text(R"([1])", args).error(), "invalid type: integer `1`, expected struct Qso");
  // More QSOs than a log file could hold are refused as soon as there are too many.
  std::string many = "[";
  // The loop includes kMaxQsosInALog itself, so it writes one QSO more than the limit; each is a
  // minimal valid array, so the count is the only thing to refuse.
  for (size_t i = 0; i <= kMaxQsosInALog; ++i) many += std::string(i ? "," : "") + R"(["",0,"",0,"","","","","","",0])";
  EXPECT_EQ(read_qsos_text(many + "]", args).error(),
            "more QSOs than a log can hold (at most " + std::to_string(kMaxQsosInALog) + ")");
}

Qso make(const std::string& id, const std::string& call = "K1A") {
  Qso q;
  q.id = id;
  q.call = call;
  return q;
}

// The id "a" is in the list twice on purpose, to show that update and remove treat duplicates
// differently.
TEST(LogOpApply, Effects) {
  std::vector<Qso> log{make("a"), make("b"), make("a", "SECOND"), make("c")};
  // Adding an id that is already present doesn't make the list longer.
  apply_log_op(log, LogOpAdd{make("b", "DUP")});
  EXPECT_EQ(log.size(), 4u);
  apply_log_op(log, LogOpUpdate{make("a", "NEW")});
  EXPECT_EQ(log[0].call, "K1A");  // only the later of the two
  EXPECT_EQ(log[2].call, "NEW");
  // An update for an unknown id is not turned into an add.
  apply_log_op(log, LogOpUpdate{make("zz")});
  EXPECT_EQ(log.size(), 4u);
  // Remove takes out both entries with id "a", so four become two, and the others keep their
  // order.
  apply_log_op(log, LogOpRemove{"a"});
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].id, "b");
  EXPECT_EQ(log[1].id, "c");
  apply_log_op(log, LogOpAdd{make("d")});
  EXPECT_EQ(log.back().id, "d");
  apply_log_op(log, LogOpClear{});
  EXPECT_TRUE(log.empty());
}

}  // namespace
