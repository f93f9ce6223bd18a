/*
 * Checks the step from parsed JSON to typed C++ values: scalars, string lists, optionals and whole
 * records, with the exact message for each kind of mismatch. Most inputs go through parsed(), so
 * their errors end with a place in the text; values converted from nlohmann or made by hand have
 * none and their messages stop before it. The scalar tests wrap one element in an array and
 * compare one string per row. The record tests go through read_rec(), which shows how
 * read_record() drives a callback by field index.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "json/nlohmann_bridge.h"
#include "json/parse.h"
#include "json/read.h"

using namespace zuv::json;

namespace {

// A failed parse marks the test as failed and yields a null value, so the caller can go on. EXPECT
// is used because gtest's ASSERT macros need a function returning void.
Value parsed(const std::string& text) {
  auto r = parse(text);
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() ? std::move(r).value() : make_null();
}

// Reads the single element of a one-element array, so positions are those inside a document.
template <class F>
std::string error_of(F read, const std::string& element) {
  // The added bracket shifts the element by one column: 1.5 occupies columns 2 to 4, and its error
  // is reported at 4.
  Value doc = parsed("[" + element + "]");
  auto r = read(doc.as_array()[0]);
  // Success becomes a text too, so accepted limits such as 4294967295 can stand in the same table
  // as the failures.
  return r.ok() ? std::string("(ok)") : r.error();
}

// The readers return different types; each is wrapped to give its error as text so that they all
// fit one table.
struct ScalarCase {
  std::string name;
  std::function<std::string(const std::string&)> read;
  std::string element;
  std::string error;
};

// T is deduced from the reader passed in, and the lambda holds a copy of the function pointer.
template <class T>
std::function<std::string(const std::string&)> reader(zuv::Result<T> (*f)(const Value&)) {
  return [f](const std::string& e) { return error_of(f, e); };
}

TEST(Read, ScalarErrorTexts) {
  // A scalar's error is placed at its last byte, but one for an array or object at the column
  // before its opening bracket, hence column 1 for [1] and {}. Floats are refused for integers
  // even when whole, and shown by value, not as written: 1e3 appears as 1000.0. "i64 beyond" is
  // the first integer above INT64_MAX; it parses as unsigned, so the failure is one of range and
  // not of type.
  const ScalarCase cases[] = {
      {"fraction", reader(read_u32), "1.5", "invalid type: floating point `1.5`, expected u32 at line 1 column 4"},
      {"negative", reader(read_u32), "-1", "invalid value: integer `-1`, expected u32 at line 1 column 3"},
      {"beyond u32", reader(read_u32), "4294967296", "invalid value: integer `4294967296`, expected u32 at line 1 column 11"},
      {"u32 max", reader(read_u32), "4294967295", "(ok)"},
      {"whole float", reader(read_u64), "14085000.0", "invalid type: floating point `14085000.0`, expected u64 at line 1 column 11"},
      {"exponent", reader(read_u64), "1e3", "invalid type: floating point `1000.0`, expected u64 at line 1 column 4"},
      {"beyond 64 bits", reader(read_u64), "18446744073709551616", "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 21"},
      {"minus zero", reader(read_u64), "-0", "invalid type: floating point `-0.0`, expected u64 at line 1 column 3"},
      {"quoted number", reader(read_i64), "\"5\"", "invalid type: string \"5\", expected i64 at line 1 column 4"},
      {"i64 min", reader(read_i64), "-9223372036854775808", "(ok)"},
      {"i64 beyond", reader(read_i64), "9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 20"},
      {"i32 beyond", reader(read_i32), "-2147483649", "invalid value: integer `-2147483649`, expected i32 at line 1 column 12"},
      {"u16 beyond", reader(read_u16), "65536", "invalid value: integer `65536`, expected u16 at line 1 column 6"},
      {"bool from string", reader(read_bool), "\"x\"", "invalid type: string \"x\", expected a boolean at line 1 column 4"},
      {"bool from int", reader(read_bool), "1", "invalid type: integer `1`, expected a boolean at line 1 column 2"},
      {"string from bool", reader(read_string), "true", "invalid type: boolean `true`, expected a string at line 1 column 5"},
      {"string from null", reader(read_string), "null", "invalid type: null, expected a string at line 1 column 5"},
      {"string from array", reader(read_string), "[1]", "invalid type: sequence, expected a string at line 1 column 1"},
      {"string from object", reader(read_string), "{}", "invalid type: map, expected a string at line 1 column 1"},
      {"escaped string shown", reader(read_u32), "\"a\\\"b\\n\"", "invalid type: string \"a\\\"b\\n\", expected u32 at line 1 column 9"},
      {"f64 from string", reader(read_f64), "\"1\"", "invalid type: string \"1\", expected f64 at line 1 column 4"},
      {"list from map", reader(read_string_list), "{}", "invalid type: map, expected a sequence at line 1 column 1"},
      {"list element", reader(read_string_list), "[\"a\", 2]", "invalid type: integer `2`, expected a string at line 1 column 8"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.element), c.error) << c.name;
}

TEST(Read, Values) {
  Value v = parsed("[65535, 45.45, 7, -7, [\"a\",\"b\"], null, \"s\"]");
  const Array& a = v.as_array();
  EXPECT_EQ(*read_u16(a[0]), 65535);
  EXPECT_FLOAT_EQ(*read_f32(a[1]), 45.45f);
  EXPECT_EQ(*read_f64(a[2]), 7.0);  // integers are numbers too
  EXPECT_EQ(*read_i32(a[3]), -7);
  EXPECT_EQ(*read_string_list(a[4]), (std::vector<std::string>{"a", "b"}));
  // Null and an absent member, passed as a null pointer below, both give an empty optional and not
  // an error.
  auto none = read_optional<std::string>(&a[5], read_string);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  auto missing = read_optional<std::string>(nullptr, read_string);
  EXPECT_FALSE(missing->has_value());
  auto some = read_optional<std::string>(&a[6], read_string);
  EXPECT_EQ(some->value(), "s");
  // Only null and absence are excused: a present value of the wrong type still fails. The closing
  // quote of "s" is column 42 of the text above.
  auto bad = read_optional<uint32_t>(&a[6], read_u32);
  EXPECT_EQ(bad.error(), "invalid type: string \"s\", expected u32 at line 1 column 42");
}

// Whole numbers keep a ".0", so a float is never mistaken for an integer in a message. Plain
// digits are used up to 1e15 and exponent form from 1e16; on the small side 0.001234 stays plain
// while 1e-7 does not.
TEST(Read, FloatText) {
  EXPECT_EQ(float_text(1.5), "1.5");
  EXPECT_EQ(float_text(14085000.0), "14085000.0");
  EXPECT_EQ(float_text(-0.0), "-0.0");
  EXPECT_EQ(float_text(0.001234), "0.001234");
  EXPECT_EQ(float_text(1e-7), "1e-7");
  EXPECT_EQ(float_text(1e300), "1e300");
  EXPECT_EQ(float_text(1.25e20), "1.25e20");
  EXPECT_EQ(float_text(1e15), "1000000000000000.0");
  EXPECT_EQ(float_text(1e16), "1e16");
  EXPECT_EQ(float_text(0.1), "0.1");
}

// A small record: id (text, required), n (u32, required), note (text, optional).
struct Rec {
  std::string id;
  uint32_t n = 0;
  std::optional<std::string> note;
};

// The order matters twice: a field's index here is the number the callback in read_rec() switches
// on, and it is also the field's place when the record comes as an array. Reordering means
// changing the switch as well.
constexpr FieldDef kRecFields[] = {{"id", true}, {"n", true}, {"note", false}};

zuv::Result<Rec> read_rec(const Value& v, RecordRules rules = {}) {
  Rec rec;
  // read_record() deals with field names, duplicates, missing fields and the array form; the
  // callback only converts the value of field f and stores it in rec. An Err from it ends the
  // record. The name given here is what messages show after "expected".
  zuv::Status s = read_record(v, "struct Rec", kRecFields, rules, [&](size_t f, const Value& x) -> zuv::Status {
    switch (f) {
      case 0: { auto r = read_string(x); if (!r) return zuv::Err{r.error()}; rec.id = *r; break; }
      case 1: { auto r = read_u32(x); if (!r) return zuv::Err{r.error()}; rec.n = *r; break; }
      // The pointer is never null here, so an empty note comes from an explicit null; an absent
      // one leaves rec.note at its default.
      case 2: { auto r = read_optional<std::string>(&x, read_string); if (!r) return zuv::Err{r.error()}; rec.note = *r; break; }
    }
    return {};
  });
  if (!s) return zuv::Err{s.error()};
  return rec;
}

TEST(Read, RecordErrorTexts) {
  struct Case { std::string text, error; };
  // A duplicate is reported at the end of the second key, and even a null optional field counts as
  // seen. A missing field is reported at the closing brace, the first in declaration order when
  // several are missing. Names are case-sensitive, so "Id" does not fill "id". In the array form
  // the default rules place "trailing characters" at the first extra element, column 12 for the 5.
  const Case cases[] = {
      {R"({"id":"a","id":"b","n":1})", "duplicate field `id` at line 1 column 14"},
      {R"({"id":"a","n":1,"note":null,"note":null})", "duplicate field `note` at line 1 column 34"},
      {R"({"id":"a"})", "missing field `n` at line 1 column 10"},
      {R"({"note":"x"})", "missing field `id` at line 1 column 12"},
      {R"({"Id":"a","n":1})", "missing field `id` at line 1 column 16"},
      {R"({"id":null,"n":1})", "invalid type: null, expected a string at line 1 column 10"},
      {R"(["a"])", "invalid length 1, expected struct Rec with 3 elements at line 1 column 5"},
      {R"(["a",1,"x",5])", "trailing characters at line 1 column 12"},
      {R"(5)", "invalid type: integer `5`, expected struct Rec at line 1 column 1"},
      {R"("r")", "invalid type: string \"r\", expected struct Rec at line 1 column 3"},
  };
  for (const auto& c : cases) {
    auto r = read_rec(parsed(c.text));
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

TEST(Read, RecordForms) {
  // Unknown members are skipped whatever they hold, and the known ones may come in any order.
  auto a = read_rec(parsed(R"({"extra":{"deep":[1,{"x":2}]},"n":3,"id":"q","note":null})"));
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ(a->id, "q");
  EXPECT_EQ(a->n, 3u);
  EXPECT_FALSE(a->note.has_value());
  // The array form may stop before the optional note, whereas ["a"] above fails because the
  // required n is absent.
  auto b = read_rec(parsed(R"(["q",3])"));
  ASSERT_TRUE(b.ok());
  EXPECT_FALSE(b->note.has_value());
  auto c = read_rec(parsed(R"(["q",3,""])"));
  ASSERT_TRUE(c.ok());
  // An empty string is a present value and must not turn into an empty optional.
  EXPECT_EQ(c->note, std::optional<std::string>(""));
}

TEST(Read, ArgumentsHaveNoPosition) {
  auto j = nlohmann::json::parse(R"({"pct":1.5,"big":4294967296,"neg":-1,"on":"yes","rec":["a",1,"x",5]})");
  auto v = from_nlohmann(j);
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(read_u32(*v->find("pct")).error(), "invalid type: floating point `1.5`, expected u32");
  EXPECT_EQ(read_u32(*v->find("big")).error(), "invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(read_u32(*v->find("neg")).error(), "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(read_bool(*v->find("on")).error(), "invalid type: string \"yes\", expected a boolean");
  // The second rule picks the message for an array with too many elements. Both variants here
  // state the actual length, 4, where the default rules speak of trailing characters.
  RecordRules args{false, ExtraElements::fewer_elements_in_array};
  EXPECT_EQ(read_rec(*v->find("rec"), args).error(), "invalid length 4, expected fewer elements in array");
  RecordRules tagged{false, ExtraElements::elements_in_sequence};
  EXPECT_EQ(read_rec(*v->find("rec"), tagged).error(), "invalid length 4, expected 3 elements in sequence");

  nlohmann::json deep = nlohmann::json::array();
  // Walks down while building: cur always points at the newest, still empty array. The pointer
  // stays valid because nothing is added to a parent after stepping into its child.
  nlohmann::json* cur = &deep;
  for (int i = 0; i < 200; ++i) {
    cur->push_back(nlohmann::json::array());
    cur = &(*cur)[0];
  }
  // With no source text, the depth error has no position either.
  EXPECT_EQ(from_nlohmann(deep).error(), "recursion limit exceeded");
}

TEST(Read, UnknownVariant) {
  Value v = make_string("ADD");
  // With four names the message lists them after "one of"; with two it joins them by "or". The
  // value was made by hand, so no position follows.
  constexpr std::string_view four[] = {"add", "remove", "update", "clear"};
  EXPECT_EQ(unknown_variant_text(v, "ADD", four),
            "unknown variant `ADD`, expected one of `add`, `remove`, `update`, `clear`");
  constexpr std::string_view two[] = {"a", "b"};
  EXPECT_EQ(unknown_variant_text(v, "x", two), "unknown variant `x`, expected `a` or `b`");
}

TEST(Read, RoundTripThroughNlohmann) {
  Value v = parsed(R"({"a":[1,-2,1.5,"x",true,null],"b":{}})");
  // Comparing the dumped text also checks the kinds of number: an integer turned into a float on
  // the way would come out as 1.0.
  EXPECT_EQ(to_nlohmann(v).dump(), R"({"a":[1,-2,1.5,"x",true,null],"b":{}})");
}

}  // namespace
