/*
 * Pins down what the JSON reader accepts, what it builds, and the exact text and position of its
 * errors. One table of malformed texts goes through parse(), check() and parse_shallow(), which
 * have to fail with the same message. Further tests cover the built values, the options, the
 * nesting limit, reading element by element or member by member, and members left as text until
 * asked for. A loop over randomly damaged copies of one document compares parse() with check(),
 * and the budget tests follow one ValueBudget through several calls to see what building takes and
 * gives back.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "json/lazy_object.h"
#include "json/parse.h"

using namespace zuv::json;

namespace {

// One malformed text and the whole message expected for it. Columns count bytes from 1; column 0
// means that nothing on that line has been consumed yet.
struct ErrorCase {
  std::string text;
  std::string error;
};

// Both TEST_P bodies draw on the same rows, so a row added to the table is checked on all three
// entry points.
class ParseErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ParseErrors, TextAndPosition) {
  auto r = parse(GetParam().text);
  ASSERT_FALSE(r.ok()) << GetParam().text;
  EXPECT_EQ(r.error(), GetParam().error) << GetParam().text;
}

// Checking without building fails exactly as reading does; so does a member kept as text.
TEST_P(ParseErrors, CheckingAndKeepingAsTextFailAlike) {
  // The predicate accepts each key, so member values take the keep-as-text route instead of being
  // built. Many rows are not objects at all, yet their syntax error has to win over the "expected
  // an object" that parse_shallow() gives for a well-formed array.
  EXPECT_EQ(check(GetParam().text).error(), GetParam().error) << GetParam().text;
  auto kept = parse_shallow(GetParam().text, {}, [](std::string_view) { return true; });
  EXPECT_EQ(kept.error(), GetParam().error) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseErrors,
    ::testing::Values(
        ErrorCase{"", "EOF while parsing a value at line 1 column 0"},
        ErrorCase{"   ", "EOF while parsing a value at line 1 column 3"},
        ErrorCase{"x", "expected value at line 1 column 1"},
        ErrorCase{"\xEF\xBB\xBF[]", "expected value at line 1 column 1"},
        ErrorCase{"[1,2", "EOF while parsing a list at line 1 column 4"},
        ErrorCase{"[", "EOF while parsing a list at line 1 column 1"},
        ErrorCase{"[1,", "EOF while parsing a value at line 1 column 3"},
        ErrorCase{"[1,]", "trailing comma at line 1 column 4"},
        ErrorCase{"[\n1,\n]", "trailing comma at line 3 column 1"},
        ErrorCase{"{\"a\":1,}", "trailing comma at line 1 column 8"},
        ErrorCase{"{\"a\" 1}", "expected `:` at line 1 column 6"},
        ErrorCase{"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        ErrorCase{"{", "EOF while parsing an object at line 1 column 1"},
        ErrorCase{"{1:2}", "key must be a string at line 1 column 2"},
        ErrorCase{"[1 2]", "expected `,` or `]` at line 1 column 4"},
        ErrorCase{"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        ErrorCase{"tru", "EOF while parsing a value at line 1 column 3"},
        ErrorCase{"trux", "expected ident at line 1 column 4"},
        ErrorCase{"nul", "EOF while parsing a value at line 1 column 3"},
        ErrorCase{"\"abc", "EOF while parsing a string at line 1 column 4"},
        ErrorCase{"\"\\x\"", "invalid escape at line 1 column 3"},
        ErrorCase{"\"\\u12G4\"", "invalid escape at line 1 column 7"},
        ErrorCase{"\"\\u12", "EOF while parsing a string at line 1 column 5"},
        ErrorCase{"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        ErrorCase{"\"\\uD800x\"", "unexpected end of hex escape at line 1 column 8"},
        ErrorCase{"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        ErrorCase{"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        ErrorCase{"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        ErrorCase{"\"\xff\"", "invalid unicode code point at line 1 column 3"},
        ErrorCase{"\"\xc0\xaf\"", "invalid unicode code point at line 1 column 4"},
        ErrorCase{"01", "invalid number at line 1 column 2"},
        ErrorCase{"-", "EOF while parsing a value at line 1 column 1"},
        ErrorCase{"-x", "invalid number at line 1 column 2"},
        ErrorCase{"1.", "EOF while parsing a value at line 1 column 2"},
        ErrorCase{"1.x", "invalid number at line 1 column 3"},
        ErrorCase{"1e", "EOF while parsing a value at line 1 column 2"},
        ErrorCase{"1e+x", "invalid number at line 1 column 4"},
        ErrorCase{"1e400", "number out of range at line 1 column 5"},
        ErrorCase{"[-1e400]", "number out of range at line 1 column 7"},
        ErrorCase{"1 2", "trailing characters at line 1 column 3"},
        ErrorCase{"[]\n\n  x", "trailing characters at line 3 column 3"},
        ErrorCase{"{\"a\":[1,2]}}", "trailing characters at line 1 column 12"}));

TEST(Parse, KeepsNumberForms) {
  // The elements sit on both sides of the 64-bit limits: 18446744073709551615 is the largest
  // unsigned value and the next integer no longer fits; -9223372036854775808 is the smallest
  // signed one. The indexes below follow this order.
  auto r = parse("[0, 7, -3, -0, 1.5, 1e3, 18446744073709551615, 18446744073709551616, "
                 "-9223372036854775808, -9223372036854775809, 1e-400]");
  ASSERT_TRUE(r.ok()) << r.error();
  const Array& a = r->as_array();
  auto kind = [&](size_t i) { return a[i].as_number().kind; };
  EXPECT_EQ(kind(0), NumberKind::unsigned_int);
  EXPECT_EQ(a[1].as_number().u, 7u);
  EXPECT_EQ(kind(2), NumberKind::signed_int);
  EXPECT_EQ(a[2].as_number().i, -3);
  EXPECT_EQ(kind(3), NumberKind::floating);  // -0 is not an integer for the reader
  EXPECT_EQ(kind(4), NumberKind::floating);
  // The number keeps its source text beside the converted value, which the writer needs to give a
  // parsed number back as it was sent.
  EXPECT_EQ(a[4].as_number().raw, "1.5");
  EXPECT_EQ(kind(5), NumberKind::floating);
  EXPECT_EQ(a[5].as_number().f, 1000.0);
  EXPECT_EQ(a[6].as_number().u, UINT64_MAX);
  EXPECT_EQ(kind(7), NumberKind::floating);  // beyond 64 bits
  EXPECT_EQ(kind(8), NumberKind::signed_int);
  EXPECT_EQ(a[8].as_number().i, INT64_MIN);
  // One below INT64_MIN fits neither integer kind, so it becomes floating instead of wrapping or
  // failing.
  EXPECT_EQ(kind(9), NumberKind::floating);
  // Only overflow is an error: 1e400 is refused in the table above, while 1e-400 is accepted.
  EXPECT_EQ(a[10].as_number().f, 0.0);  // underflow reads as zero
}

TEST(Parse, StringsAndEscapes) {
  auto r = parse(R"(["a\"\\\/\b\f\n\r\t", "\u00e8\uD83D\uDE00", "è/"])");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->as_array()[0].as_string(), "a\"\\/\b\f\n\r\t");
  // The surrogate pair joins into one code point: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600,
  // written as the four bytes F0 9F 98 80. Writing each half separately would give invalid UTF-8.
  EXPECT_EQ(r->as_array()[1].as_string(), "\xc3\xa8\xf0\x9f\x98\x80");
  EXPECT_EQ(r->as_array()[2].as_string(), "\xc3\xa8/");
}

// What a browser's JSON.stringify writes for a string cut inside a character: each half alone.
TEST(Parse, LoneSurrogatesAsReplacementWhenAsked) {
  ParseOptions page;
  page.lone_surrogate_as_replacement = true;
  struct Case {
    const char* text;
    const char* read;
  };
  const Case cases[] = {
      {R"("\ud83d")", "\xEF\xBF\xBD"},
      {R"("\ude00x")", "\xEF\xBF\xBDx"},
      {R"("\ud83d\ud83d\ude00")", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},  // a lead, then a whole pair
      {R"("\ud83d\u0041")", "\xEF\xBF\xBD" "A"},
      {R"("\ud83d\n")", "\xEF\xBF\xBD\n"},
  };
  for (const auto& c : cases) {
    auto r = parse(c.text, page);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
    EXPECT_EQ(r->as_string(), c.read) << c.text;
    // The same text without the option has to fail, so replacement is opt-in and not a general
    // leniency.
    EXPECT_FALSE(parse(c.text).ok()) << c.text << " is refused by default";
  }
  // A complete pair is untouched by the option.
  EXPECT_EQ(parse(R"("\uD83D\uDE00")", page)->as_string(), "\xF0\x9F\x98\x80");
  EXPECT_EQ(parse(R"("\ud83d\uZZZZ")", page).error(), "invalid escape at line 1 column 13");
}

TEST(Parse, PositionsOfValuesAndKeys) {
  auto r = parse("{\n  \"a\": [1, 22],\n  \"b\": \"x\"\n}");
  ASSERT_TRUE(r.ok());
  const Object& o = r->as_object();
  EXPECT_EQ(o[0].key_end.line, 2u);
  EXPECT_EQ(o[0].key_end.column, 5u);
  const Value& arr = o[0].value;
  EXPECT_EQ(arr.begin.column, 8u);
  EXPECT_EQ(arr.end.column, 14u);
  EXPECT_EQ(arr.as_array()[1].begin.column, 12u);
  EXPECT_EQ(arr.as_array()[1].end.column, 13u);
  EXPECT_EQ(r->end.line, 4u);
  EXPECT_EQ(r->end.column, 1u);

  ParseOptions none;
  // Without positions the values are still built, but each position answers known() with false;
  // code that reports places has to cope with that.
  none.positions = false;
  auto bare = parse("{\n  \"a\": [1, 22]}", none);
  ASSERT_TRUE(bare.ok());
  EXPECT_FALSE(bare->begin.known());
  EXPECT_FALSE(bare->as_object()[0].key_end.known());
  EXPECT_FALSE(bare->as_object()[0].value.as_array()[1].end.known());
}

TEST(Parse, DepthLimit) {
  // 127 nested arrays pass and 128 fail. The error comes at the 128th opening bracket, before any
  // closing one is read, hence column 128.
  std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(parse(ok).ok());
  std::string deep = std::string(128, '[') + std::string(128, ']');
  auto r = parse(deep);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "recursion limit exceeded at line 1 column 128");
  // A hostile nesting far beyond the limit fails the same way instead of exhausting the stack.
  std::string hostile(1000000, '{');
  EXPECT_FALSE(parse(hostile).ok());
  // Each round opens an object and an array, two levels, and both count toward the same limit, so
  // level 128 is the array of round 64. Only the first 24 characters are compared, the length of
  // the message without its position.
  std::string mixed;
  for (int i = 0; i < 200; ++i) mixed += "{\"a\":[";
  EXPECT_EQ(parse(mixed).error().substr(0, 24), "recursion limit exceeded");
}

TEST(Parse, RepeatedKeys) {
  // By default repeated members are all stored in document order, so size() counts occurrences and
  // not distinct keys.
  auto all = parse(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all->as_object().size(), 3u);
  EXPECT_EQ(all->find("a")->as_number().u, 3u);  // look-ups take the last

  ParseOptions last;
  last.last_key_wins = true;
  auto merged = parse(R"({"a":1,"b":2,"a":3})", last);
  ASSERT_TRUE(merged.ok());
  ASSERT_EQ(merged->as_object().size(), 2u);
  // The merged member keeps the place of the first "a" but takes the value of the last one.
  EXPECT_EQ(merged->as_object()[0].key, "a");
  EXPECT_EQ(merged->as_object()[0].value.as_number().u, 3u);

  // The same merge with many keys: k0 to k99 and then k5 again, so 100 members remain and k5 holds
  // 500 instead of 5.
  std::string big = "{";
  for (int i = 0; i < 100; ++i) big += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  big += "\"k5\":500}";
  auto bigm = parse(big, last);
  ASSERT_TRUE(bigm.ok());
  EXPECT_EQ(bigm->as_object().size(), 100u);
  EXPECT_EQ(bigm->find("k5")->as_number().u, 500u);
}

}  // namespace

namespace {

TEST(ParseArrayEach, ElementsInDocumentOrder) {
  std::vector<uint64_t> seen;
  // An Err returned from the callback ends the reading and comes back as it is, with no position
  // added. The vector is not cleared between calls, so its content is only compared after the
  // first one.
  auto collect = [&](const Value& v) -> zuv::Status {
    if (!v.is_number()) return zuv::Err{"not a number"};
    seen.push_back(v.as_number().u);
    return {};
  };
  EXPECT_TRUE(parse_array_each(" [1, 2,\n3] ", "a sequence", collect).ok());
  EXPECT_EQ(seen, (std::vector<uint64_t>{1, 2, 3}));
  // The element's own failure comes before a later syntax error, as in document order.
  EXPECT_EQ(parse_array_each("[1, \"x\", }", "a sequence", collect).error(), "not a number");
  EXPECT_EQ(parse_array_each("[1, 2,]", "a sequence", collect).error(), "trailing comma at line 1 column 7");
  EXPECT_EQ(parse_array_each("[1] 2", "a sequence", collect).error(), "trailing characters at line 1 column 5");
  // The wrong outer type is reported before the body is read: the broken "[}" inside goes
  // unnoticed, and column 0 shows that the opening brace was not consumed.
  EXPECT_EQ(parse_array_each("{\"a\":[}", "a sequence", collect).error(),
            "invalid type: map, expected a sequence at line 1 column 0");
  // A string has to be read first because the message quotes it, so the position is its closing
  // quote at column 4, after the leading space.
  EXPECT_EQ(parse_array_each(" \"s\"", "a sequence", collect).error(),
            "invalid type: string \"s\", expected a sequence at line 1 column 4");
  EXPECT_EQ(parse_array_each("", "a sequence", collect).error(), "EOF while parsing a value at line 1 column 0");
  EXPECT_EQ(parse_array_each("[", "a sequence", collect).error(), "EOF while parsing a list at line 1 column 1");
  // The array being walked counts as a level too: 1 + 127 makes 128, the depth that parse()
  // refuses as well.
  std::string deep = "[" + std::string(127, '[') + std::string(127, ']') + "]";
  EXPECT_EQ(parse_array_each(deep, "a sequence", [](const Value&) { return zuv::Status{}; }).error(),
            "recursion limit exceeded at line 1 column 128");
}

TEST(Parse, ObjectMembersOneByOne) {
  std::vector<std::pair<std::string, uint64_t>> seen;
  // Works as the array callback does, with the key passed along; an Err stops at that member.
  auto collect = [&](const std::string& key, const Value& v) -> zuv::Status {
    if (!v.is_number()) return zuv::Err{"not a number"};
    seen.emplace_back(key, v.as_number().u);
    return {};
  };
  EXPECT_TRUE(parse_object_each(" {\"a\": 1,\n\"b\":2, \"a\":3} ", "a map", collect).ok());
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, uint64_t>>{{"a", 1}, {"b", 2}, {"a", 3}}));  // repeats kept
  // The second member is handed over before the trailing comma after it is reached, so the
  // callback's failure is the one reported.
  EXPECT_EQ(parse_object_each("{\"a\":1, \"b\":\"x\", }", "a map", collect).error(), "not a number");
  EXPECT_EQ(parse_object_each("{\"a\":1,}", "a map", collect).error(), "trailing comma at line 1 column 8");
  EXPECT_EQ(parse_object_each("{\"a\":1} 2", "a map", collect).error(), "trailing characters at line 1 column 9");
  EXPECT_EQ(parse_object_each("{1:2}", "a map", collect).error(), "key must be a string at line 1 column 2");
  EXPECT_EQ(parse_object_each("[1]", "a map", collect).error(), "invalid type: sequence, expected a map at line 1 column 0");
  EXPECT_EQ(parse_object_each("{\"a\" 1}", "a map", collect).error(), "expected `:` at line 1 column 6");
  EXPECT_EQ(parse_object_each("{\"a\":1", "a map", collect).error(), "EOF while parsing an object at line 1 column 6");
}

}  // namespace

namespace {

// Damaged documents never crash the reader, and every failure says where it happened.
TEST(Parse, DamagedInputFailsCleanly) {
  // A valid document with escapes, a surrogate pair, negative and exponent numbers, nesting and a
  // line break, so that an edit can land in many states of the reader.
  const std::string sample =
      R"([{"id":"a\u00e8\uD83D\uDE00","ts":-17,"call":"K1A","freqHz":14085000,"x":[1.5e3,true,null,{}],)"
      "\n"
      R"("note":"tab\there","serialSent":4294967295}, ["b",1,"K",2,"","","","","","",3]])";
  // The fixed seed makes each run damage the documents in the same way, so a failing round can be
  // repeated.
  std::mt19937 rng(7);
  // Mostly bytes that mean something to JSON, plus a control character and bytes that break UTF-8.
  // The picks below use sizeof minus one to leave out the terminating zero.
  const char bytes[] = "[]{}\",:\\/-+.0123456789eEtrufalsn \n\t\x01\x80\xc3\xff";
  int failures = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string doc = sample;
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      // The position may equal the size, which is valid for inserting at the end; erasing and
      // replacing test for it and then do nothing.
      size_t at = rng() % (doc.size() + 1);
      switch (rng() % 3) {
        case 0: doc.insert(at, 1, bytes[rng() % (sizeof bytes - 1)]); break;
        case 1: if (at < doc.size()) doc.erase(at, 1); break;
        default: if (at < doc.size()) doc[at] = bytes[rng() % (sizeof bytes - 1)]; break;
      }
    }
    // About one document in five is also cut at a random length, possibly to nothing, to reach the
    // EOF errors.
    if (rng() % 5 == 0) doc.resize(rng() % (doc.size() + 1));
    auto r = parse(doc);
    auto checked = check(doc);
    // check() is a separate way through the reader, so it must give the same verdict as parse()
    // and, further down, the same message.
    ASSERT_EQ(checked.ok(), r.ok()) << doc;
    if (!r.ok()) {
      ++failures;
      ASSERT_NE(r.error().find(" at line "), std::string::npos) << r.error();
      ASSERT_EQ(checked.error(), r.error()) << doc;
    }
  }
  // Guards the test itself: if the edits seldom broke the document, the checks on errors would
  // prove little.
  EXPECT_GT(failures, 10000);
}

}  // namespace

namespace {

// What building may cost is counted in values (a member counts once more), shared by every parse
// given the same budget; checking builds nothing.
TEST(Parse, AValueBudgetBoundsWhatIsBuilt) {
  struct Case {
    const char* text;
    size_t values;  // that it takes
  };
  // The object case adds up as five values (the object, 1, the array, true, null) plus one for
  // each of its two members, which makes 7.
  const Case cases[] = {{"1", 1}, {"[]", 1}, {"[{},{},{}]", 4}, {R"({"a":1,"b":[true,null]})", 7}, {R"("x")", 1}};
  for (const auto& c : cases) {
    ValueBudget exact{c.values, "too much"};
    ParseOptions o;
    o.budget = &exact;
    EXPECT_TRUE(parse(c.text, o).ok()) << c.text;
    EXPECT_EQ(exact.left, 0u) << c.text;
    // For the one-value texts this is a budget of 0, so even a lone scalar must be refused. The
    // budget's own message comes back without a position.
    ValueBudget short_by_one{c.values - 1, "too much"};
    o.budget = &short_by_one;
    EXPECT_EQ(parse(c.text, o).error(), "too much") << c.text;
    EXPECT_TRUE(check(c.text, o).ok()) << c.text;
  }
  // Elements handed over one by one take the budget only while they are held.
  ValueBudget budget{3, "too much"};
  ParseOptions o;
  o.budget = &budget;
  size_t seen = 0;
  // Each element costs 3, the array and its two numbers, which is the whole budget. The second and
  // third only fit because the first is given back after its callback; the outer array is not
  // charged.
  EXPECT_TRUE(parse_array_each("[[1,2],[3,4],[5,6]]", "a sequence", [&](const Value&) { ++seen; return zuv::Status{}; }, o).ok());
  EXPECT_EQ(seen, 3u);
  // One array and three numbers need 4 at once, more than the 3 available.
  EXPECT_EQ(parse_array_each("[[1,2,3]]", "a sequence", [&](const Value&) { return zuv::Status{}; }, o).error(), "too much");
}

TEST(Parse, MembersKeptAsTextAreCheckedAtTheirDepthAndNotBuilt) {
  ParseOptions o;
  o.max_depth = 4;
  o.positions = false;
  const std::string doc = R"( {"op":"emit", "payload" : [ {"a":1}, "\u00e8" ] , "id":7, "payload":{"b":[]}} )";
  // Only members whose key the predicate accepts go to raw; the others are built into object.
  auto read = parse_shallow(doc, o, [](std::string_view key) { return key == "payload"; });
  ASSERT_TRUE(read.ok()) << read.error();
  ASSERT_EQ(read->raw.size(), 2u);
  EXPECT_EQ(read->raw[0].key, "payload");
  // The text runs from the first to the last byte of the value: white space around it is dropped,
  // white space inside it stays.
  EXPECT_EQ(read->raw[0].text, R"([ {"a":1}, "\u00e8" ])");
  EXPECT_EQ(read->raw[1].text, R"({"b":[]})");
  // Only "op" and "id" are built. The kept members are missing from the object altogether, so a
  // look-up of "payload" gives null and callers have to go to raw.
  EXPECT_EQ(read->object.as_object().size(), 2u);
  EXPECT_EQ(read->object.find("id")->as_number().u, 7u);
  EXPECT_EQ(read->object.find("payload"), nullptr);

  auto keep = [](std::string_view key) { return key == "p"; };
  // Too deep inside a member kept as text: the error parse() gives for the whole document.
  const std::string deep = R"({"p":[[[1]]]})";
  // The object around the member counts too: with its three arrays it reaches four levels against
  // a max_depth of 4.
  EXPECT_EQ(parse_shallow(deep, o, keep).error(), parse(deep, o).error());
  // Columns are those of the whole document, not of the member's text, where the bracket would be
  // column 4.
  EXPECT_EQ(parse_shallow(R"({"p":[1,]})", o, keep).error(), "trailing comma at line 1 column 9");
  EXPECT_EQ(parse_shallow(R"({"p":"\ud800"})", o, keep).error(), parse(R"({"p":"\ud800"})", o).error());
  EXPECT_EQ(parse_shallow(R"([{"p":1}])", o, keep).error(), "expected an object");
  EXPECT_EQ(parse_shallow(R"({"p":1} x)", o, keep).error(), "trailing characters at line 1 column 9");
}

TEST(Parse, AnArraysLengthIsCountedWithoutReadingIt) {
  // Only commas of the outer array may count. The fourth case has commas and brackets inside
  // nested values and strings, one of them after an escaped quote, and still has 4 elements. Other
  // values and empty text give 0 instead of an error.
  const std::pair<const char*, size_t> cases[] = {
      {"[]", 0}, {" [ ] ", 0}, {"[1]", 1}, {R"( [1, [2, 3], {"a": ",]"}, "\"]"] )", 4}, {"{}", 0}, {"5", 0}, {"", 0}};
  for (const auto& [text, n] : cases) EXPECT_EQ(array_length(text), n) << text;
}

TEST(LazyObject, BuildsAMemberWhenAskedAndTheLastOfARepeatedKey) {
  ParseOptions o;
  o.positions = false;
  o.last_key_wins = true;
  auto budget = std::make_shared<ValueBudget>(ValueBudget{7, "request too large"});
  auto obj = LazyObject::read(R"({"a":[1,2],"b":"x","a":[3],"big":[1,2,3,4,5,6,7]})", o, budget);
  ASSERT_TRUE(obj.ok()) << obj.error();
  // Reading charges 1 for the object and 1 for each of the four members as written, the repeated
  // "a" included: 7 - 5 = 2.
  EXPECT_EQ(budget->left, 2u);  // the object and one per member
  // Asking for the text builds nothing and takes nothing from the budget.
  EXPECT_EQ(*obj->text("big"), "[1,2,3,4,5,6,7]");
  auto a = obj->find("a");
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(*a);
  // The last "a", [3], is the one built; its two values use up the remaining 2.
  EXPECT_EQ((*a)->as_array().size(), 1u);
  EXPECT_EQ(budget->left, 0u);
  // The same pointer comes back, and with the budget at 0 a second build would have failed.
  EXPECT_EQ(*obj->find("a"), *a);  // built once
  // A missing key is a successful result holding null, unlike a member that cannot be built, which
  // is an error.
  EXPECT_EQ(*obj->find("missing"), nullptr);
  EXPECT_EQ(obj->find("big").error(), "request too large");
  EXPECT_EQ(LazyObject::read("[1]", o).error(), "expected an object");
}

}  // namespace
