/*
 * Pins down how QSO records and the log index are read from JSON text and written back. Input goes
 * through parse_qsos or parse_index, in object or array form, and the result is checked field by
 * field, written out again as text, or compared as a whole error message with its line and column.
 * Reading is lenient about key order and unknown keys but strict about types, ranges and required
 * fields. Writing has one fixed order, so expected texts are compared byte for byte.
 */
#include <gtest/gtest.h>

#include "log_storage/records.h"

using namespace zuv::logs;

namespace {

// Holds all seventeen fields in the order the writer uses, without spaces, so the same text serves
// as input and as expected output.
const std::string kQsoInOrder =
    R"({"id":"a1","ts":1700000000000,"call":"I2XYZ","freqHz":14085000,"band":"20m","mode":"RTTY",)"
    R"("rstSent":"599","rstRcvd":"599","exchSent":"001","exchRcvd":"015","serialSent":1,"note":"n",)"
    R"("name":"MARIO","qth":"MILANO","operator":"IK2ABC","freqRxHz":14086000,"grid":"JN45"})";

std::string one(const std::string& qso) { return "[" + qso + "]"; }

// Gives "(ok)" for text that parses, so a case that wrongly succeeds shows up as a plain mismatch
// and error() is not called on a success.
std::string error_of(const std::string& file_text) {
  auto r = parse_qsos(file_text);
  return r.ok() ? "(ok)" : r.error();
}

TEST(Records, KeyOrderAndUnknownKeys) {
  // The extra key holds an object with an array inside, so the reader has to skip a whole nested
  // value and not just one token.
  const std::string reversed =
      R"({"grid":"JN45","freqRxHz":14086000,"operator":"IK2ABC","qth":"MILANO","name":"MARIO","note":"n",)"
      R"("serialSent":1,"exchRcvd":"015","exchSent":"001","rstRcvd":"599","rstSent":"599","mode":"RTTY",)"
      R"("band":"20m","freqHz":14085000,"call":"I2XYZ","ts":1700000000000,"id":"a1","comment":{"x":[1]}})";
  auto a = parse_qsos(one(kQsoInOrder));
  auto b = parse_qsos(one(reversed));
  ASSERT_TRUE(a.ok()) << a.error();
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(qsos_to_text(*b), one(kQsoInOrder));  // table order, the extra key gone
}

TEST(Records, OptionalFields) {
  // Null and a missing key both read as no value, and the writer leaves both out. An empty string
  // is a value and survives the round trip, as name does here.
  auto r = parse_qsos(
      R"([{"id":"x","ts":-5,"call":"K1A","freqHz":0,"band":"—","mode":"RTTY","rstSent":"599",)"
      R"("rstRcvd":"599","exchSent":"","exchRcvd":"","serialSent":0,"note":null,"name":"","freqRxHz":null}])");
  ASSERT_TRUE(r.ok()) << r.error();
  const Qso& q = r->at(0);
  EXPECT_FALSE(q.note.has_value());
  EXPECT_EQ(q.name, std::optional<std::string>(""));
  EXPECT_FALSE(q.freqRxHz.has_value());
  EXPECT_EQ(qsos_to_text(*r),
            R"([{"id":"x","ts":-5,"call":"K1A","freqHz":0,"band":"—","mode":"RTTY","rstSent":"599",)"
            R"("rstRcvd":"599","exchSent":"","exchRcvd":"","serialSent":0,"name":""}])");
}

TEST(Records, ArrayForm) {
  // Eleven elements are the shortest accepted form: they end at serialSent, and the six optional
  // fields after it may be absent.
  auto eleven = parse_qsos(R"([["a",1,"K1A",7000000,"40m","RTTY","599","599","","",3]])");
  ASSERT_TRUE(eleven.ok()) << eleven.error();
  EXPECT_EQ(eleven->at(0).serialSent, 3u);
  EXPECT_FALSE(eleven->at(0).grid.has_value());
  // In array form the position decides the field, so null has to hold the place of an empty one:
  // "N" at index 12 is name and 8 at index 15 is freqRxHz.
  auto full = parse_qsos(R"([["a",1,"K1A",7,"40m","RTTY","599","599","","",3,null,"N",null,null,8,"JN"]])");
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(full->at(0).freqRxHz, std::optional<uint64_t>(8));
  EXPECT_EQ(full->at(0).name, std::optional<std::string>("N"));
}

TEST(Records, ReadErrors) {
  struct Case { std::string text, error; };
  // Columns count from 1 and mark where reading stopped: a missing field is reported at the
  // closing brace, a duplicate at the end of the second key, a bad number at its last digit. With
  // several fields missing, the first in table order is named. Keys are case-sensitive, so "Call"
  // is just an unknown key. 4294967296 is 2^32, one more than a u32 holds.
  const Case cases[] = {
      {R"([{"id":"a","ts":1,"Call":"K1A","freqHz":1,"band":"","mode":"","rstSent":"","rstRcvd":"","exchSent":"","exchRcvd":"","serialSent":1}])",
       "missing field `call` at line 1 column 131"},
      {R"([{"id":"a","ts":1,"call":null}])", "invalid type: null, expected a string at line 1 column 29"},
      {R"([{"id":"a","call":"K"}])", "missing field `ts` at line 1 column 22"},
      {R"([{"id":"a","call":"K","call":"K"}])", "duplicate field `call` at line 1 column 28"},
      {R"([{"serialSent":4294967296}])", "invalid value: integer `4294967296`, expected u32 at line 1 column 25"},
      {R"([{"freqHz":-1}])", "invalid value: integer `-1`, expected u64 at line 1 column 13"},
      {R"([{"serialSent":1.5}])", "invalid type: floating point `1.5`, expected u32 at line 1 column 18"},
      {R"([{"freqHz":14085000.0}])", "invalid type: floating point `14085000.0`, expected u64 at line 1 column 21"},
      {R"([{"ts":"5"}])", "invalid type: string \"5\", expected i64 at line 1 column 10"},
      {R"([["a",1,"K1A",7000000,"40m","RTTY","599","599","",""]])",
       "invalid length 10, expected struct Qso with 17 elements at line 1 column 53"},
      {R"([["a",1,"K1A",7,"40m","RTTY","599","599","","",3,null,"N",null,null,8,"JN",0]])",
       "trailing characters at line 1 column 76"},
      {R"([5])", "invalid type: integer `5`, expected struct Qso at line 1 column 2"},
      {R"({})", "invalid type: map, expected a sequence at line 1 column 0"},
      {"\xEF\xBB\xBF[]", "expected value at line 1 column 1"},
      {"[] x", "trailing characters at line 1 column 4"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
  EXPECT_EQ(error_of("[]"), "(ok)");
}

TEST(Records, LogMetaAndIndex) {
  auto idx = parse_index(R"({"logs":[{"id":"log-1","name":"A","created":5}],"active":"log-1"})");
  ASSERT_TRUE(idx.ok()) << idx.error();
  // Only contestId and setupId are left out of the input; they read as empty strings and are
  // written out again as such.
  EXPECT_EQ(idx->logs[0].contestId, "");
  EXPECT_EQ(idx->logs[0].setupId, "");
  // Unlike the QSO list, the index is written indented, with active first although the input had
  // logs first.
  EXPECT_EQ(index_to_text(*idx),
            "{\n  \"active\": \"log-1\",\n  \"logs\": [\n    {\n      \"id\": \"log-1\",\n"
            "      \"name\": \"A\",\n      \"contestId\": \"\",\n      \"setupId\": \"\",\n"
            "      \"created\": 5\n    }\n  ]\n}");
  // Two elements are given, yet the message says 4: contestId and setupId at indexes 2 and 3 have
  // defaults, so created at index 4 is the first one truly lacking.
  EXPECT_EQ(parse_index(R"({"active":"x","logs":[["log-1","A"]]})").error(),
            "invalid length 4, expected struct LogMeta with 5 elements at line 1 column 35");
  auto arr = parse_index(R"(["x",[["log-1","A","c","s",7]]])");
  ASSERT_TRUE(arr.ok()) << arr.error();
  EXPECT_EQ(arr->logs[0].setupId, "s");
  EXPECT_EQ(parse_index(R"({"active":null,"logs":[]})").error(),
            "invalid type: null, expected a string at line 1 column 14");
  // The map is refused before its brace is consumed, so the column is that of the colon before it.
  EXPECT_EQ(parse_index(R"({"active":"x","logs":{}})").error(),
            "invalid type: map, expected a sequence at line 1 column 21");
  EXPECT_EQ(parse_index(R"({"active":"x"})").error(), "missing field `logs` at line 1 column 14");
  // One id listed twice names one log: the first entry stays.
  auto twice = parse_index(R"({"active":"log-1","logs":[["log-1","A","","",5],["log-2","B","","",6],["log-1","C","","",7]]})");
  ASSERT_TRUE(twice.ok()) << twice.error();
  ASSERT_EQ(twice->logs.size(), 2u);
  EXPECT_EQ(twice->logs[0].name, "A");
  EXPECT_EQ(twice->logs[1].id, "log-2");
}

TEST(Records, TextEscapesAndEntries) {
  LogMeta m{"log-1", "Gara\n\"è\"\t/\x01", "", "", 1};
  EXPECT_EQ(to_json(m).dump(),
            "{\"id\":\"log-1\",\"name\":\"Gara\\n\\\"è\\\"\\t/\\u0001\",\"contestId\":\"\",\"setupId\":\"\",\"created\":1}");
  // A list entry writes its empty timestamps as null, where a QSO drops empty optional fields.
  std::string entry = to_json(LogListEntry{m, 0, std::nullopt, std::nullopt}).dump();
  EXPECT_EQ(entry.substr(entry.find("\"count\"")), R"("count":0,"firstTs":null,"lastTs":null})");
  Qso q;
  q.name = "Gara\n\"è\"\t/\x01";
  std::string compact;
  append_qso(compact, q);
  EXPECT_EQ(compact, to_json(q).dump());  // the fast writer and the document writer agree
}

}  // namespace
