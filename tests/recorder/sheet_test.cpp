// The `sheet` argument of rec_start and the sheet files' text.
#include <gtest/gtest.h>

#include "json/parse.h"
#include "recorder/sheet.h"

namespace zuv {
namespace {

// Parses the text and clears the source positions in the whole tree, so the errors compared in
// RefusedValues are the bare message with no place in the text added.
json::Value arg(const std::string& text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  // Command arguments carry no positions: the reader's texts then carry none either.
  std::function<void(json::Value&)> strip = [&](json::Value& x) {
    // Runs on every node before its children, so containers lose their positions as well as the
    // plain values inside them.
    x.begin = x.end = {};
    if (x.is_array())
      for (auto& e : x.as_array()) strip(e);
    if (x.is_object())
      for (auto& m : x.as_object()) {
        // A member keeps the end of its key apart from its value, so clearing the value alone
        // would leave one position behind.
        m.key_end = {};
        strip(m.value);
      }
  };
  strip(*v);
  return *v;
}

// The object form goes by key: an explicit null leaves an optional field empty, and the unknown
// key `other` is skipped without an error.
TEST(SheetArgument, ObjectArrayAndDefaults) {
  auto full = read_sheet(arg(R"({"dial":14080000,"dds":14100000,"mode":"digl","diglOffset":-2210,
      "diguOffset":null,"filterLo":-3000,"filterHi":-200,"mark":2125,"space":2295.5,"baud":45.45,
      "reverse":true,"split":false,"other":[1,2]})"));
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(full->dial, 14080000u);
  EXPECT_EQ(full->dds, 14100000u);
  EXPECT_EQ(full->mode, "digl");
  EXPECT_EQ(full->digl_offset, -2210);
  EXPECT_EQ(full->digu_offset, std::nullopt);
  EXPECT_EQ(full->filter_lo, -3000);
  EXPECT_EQ(full->space, 2295.5);
  EXPECT_TRUE(full->reverse);

  // No key is required; missing ones keep the defaults of a fresh Sheet.
  auto empty = read_sheet(arg("{}"));
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, Sheet{});

  // The array form goes by position and may stop early. Here null leaves the second item, dds,
  // unset, 1 and 2 land in the DIGL and DIGU offsets, and everything after them keeps its default.
  auto array = read_sheet(arg(R"([7000000, null, "digu", 1, 2])"));
  ASSERT_TRUE(array.ok()) << array.error();
  EXPECT_EQ(array->dial, 7000000u);
  EXPECT_EQ(array->mode, "digu");
  EXPECT_EQ(array->digu_offset, 2);
  EXPECT_EQ(array->filter_lo, std::nullopt);
  EXPECT_EQ(array->mark, 0);

  // Twelve items fill the array form completely; the thirteen in RefusedValues are one too many.
  auto twelve = read_sheet(arg(R"([1, 2, "m", 3, 4, 5, 6, 2125, 2295, 45.45, true, true])"));
  ASSERT_TRUE(twelve.ok()) << twelve.error();
  EXPECT_TRUE(twelve->split);
}

// Whole messages are compared, so their wording is part of what is tested. A number of the wrong
// kind (1.5 for dial) is an invalid type, while an integer out of range (-1) is an invalid value.
// Null is refused for mode, though the optional offsets accept it.
TEST(SheetArgument, RefusedValues) {
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"mark":"2125"})", "invalid type: string \"2125\", expected f64"},
      {R"({"dial":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"dial":1.5})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"diglOffset":2.5})", "invalid type: floating point `2.5`, expected i32"},
      {R"({"reverse":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"mode":null})", "invalid type: null, expected a string"},
      {R"({"mark":1,"mark":2})", "duplicate field `mark`"},
      {R"([1,null,"",1,2,3,4,5,6,7,true,false,0])", "invalid length 13, expected fewer elements in array"},
      {R"("sheet")", "invalid type: string \"sheet\", expected struct Sheet"},
      {R"(5)", "invalid type: integer `5`, expected struct Sheet"},
  };
  for (const auto& c : cases) {
    auto r = read_sheet(arg(c.json));
    ASSERT_FALSE(r.ok()) << c.json;
    EXPECT_EQ(r.error(), c.error) << c.json;
  }
}

// Compares the complete text, so order, padding and line ends all count: CR LF separates the lines
// and none follows the last. Pitch is the middle of the tones, (2125 + 2295) / 2 = 2210, and shift
// is their distance, 2295 - 2125 = 170.
TEST(SheetText, SeventeenLinesWithCrLf) {
  Sheet s;
  s.dial = 14080000;
  s.dds = 14100000;
  s.mode = "digl";
  s.digl_offset = 2210;
  s.digu_offset = -1500;
  s.filter_lo = -3000;
  s.filter_hi = -200;
  s.mark = 2125;
  s.space = 2295;
  s.baud = 45.45;
  s.reverse = true;
  s.split = false;
  const std::string text =
      recorder_sheet_text(s, "audio", "2026-10-17 08:05:09", 75.0, "48000 Hz (mono, MP3 96 kbps)", "1");
  EXPECT_EQ(text,
            "ZUV-RTTY audio recording 2.1.9\r\n"
            "Start UTC     : 2026-10-17 08:05:09\r\n"
            "Duration      : 75.0 s\r\n"
            "Sample rate   : 48000 Hz (mono, MP3 96 kbps)\r\n"
            "Center (DDS)  : 14100000 Hz\r\n"
            "VFO A         : 14080000 Hz\r\n"
            "Split TX      : -\r\n"
            "Mode          : DIGL\r\n"
            "Pitch         : 2210 Hz\r\n"
            "Swap IQ       : False\r\n"
            "Scale         : 1\r\n"
            "Clipped       : 0\r\n"
            "DIGL offset   : 2210 Hz\r\n"
            "DIGU offset   : -1500 Hz\r\n"
            "RX filter     : -3000..-200 Hz\r\n"
            "RTTY          : mark 2125 Hz, space 2295 Hz, shift 170 Hz, 45.45 baud, REV\r\n"
            "Layout        : SIMPLEX");
}

// An unset optional prints as `?`, but dial is a plain number and prints its default 0. The DIGL
// offset stays unset here, which shows that Pitch comes from the tones and not from that offset.
TEST(SheetText, UnreportedValuesRoundingAndNumbers) {
  Sheet s;  // the radio never reported anything
  s.filter_lo = -3000;  // only one edge: no filter
  s.mark = 2125;
  // An odd sum puts the middle on a half, (2125 + 2296) / 2 = 2210.5, where rounding to even would
  // give 2210 instead of 2211.
  s.space = 2296;
  s.split = true;
  const std::string text = recorder_sheet_text(s, "IQ", "1970-01-01 00:00:00", 1.0 / 3.0,
                                               "96000 Hz (complex, I=left Q=right, 32 bit float)",
                                               "1 (float32, not scaled)");
  EXPECT_NE(text.find("ZUV-RTTY IQ recording 2.1.9\r\n"), std::string::npos);
  EXPECT_NE(text.find("Duration      : 0.3 s\r\n"), std::string::npos);
  EXPECT_NE(text.find("Center (DDS)  : ? Hz\r\n"), std::string::npos);
  EXPECT_NE(text.find("VFO A         : 0 Hz\r\n"), std::string::npos);
  EXPECT_NE(text.find("Mode          : \r\n"), std::string::npos);
  EXPECT_NE(text.find("Pitch         : 2211 Hz\r\n"), std::string::npos);  // 2210.5 away from zero
  EXPECT_NE(text.find("DIGL offset   : ? Hz\r\n"), std::string::npos);
  EXPECT_NE(text.find("RX filter     : ?\r\n"), std::string::npos);
  // The line end right after `baud` also proves that no REV is added while reverse is false.
  EXPECT_NE(text.find("shift 171 Hz, 0 baud\r\n"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("Layout        : SPLIT UP"));

  // Numbers print with only the digits they need and never with an exponent, even at 1e21 and
  // 1.5e-7; negative zero loses its sign.
  EXPECT_EQ(sheet_float(2125), "2125");
  EXPECT_EQ(sheet_float(45.45), "45.45");
  EXPECT_EQ(sheet_float(-0.0), "0");
  EXPECT_EQ(sheet_float(1e21), "1000000000000000000000");
  EXPECT_EQ(sheet_float(1.5e-7), "0.00000015");
}

}  // namespace
}  // namespace zuv
