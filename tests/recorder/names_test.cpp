// File and folder names of a recording: date texts, the character filter, band folders, stems.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "recorder/names.h"
#include "../common/temp_dir.h"

namespace zuv {
namespace {

TEST(RecorderNames, DateTexts) {
  struct Case {
    uint64_t seconds;
    const char* date;
    const char* time;
    const char* full;
  } cases[] = {
      {0, "19700101", "0000", "1970-01-01 00:00:00 UTC"},
      {1792224309, "20261017", "0805", "2026-10-17 08:05:09 UTC"},
      {951782400, "20000229", "0000", "2000-02-29 00:00:00 UTC"},   // leap day of a century year
      {951782399, "20000228", "2359", "2000-02-28 23:59:59 UTC"},
      {4107628799, "21000301", "2359", "2100-03-01 23:59:59 UTC"},  // 2100 has no 29 February
      {253402300799, "99991231", "2359", "9999-12-31 23:59:59 UTC"},
      {253402300800, "100000101", "0000", "10000-01-01 00:00:00 UTC"},
  };
  for (const auto& c : cases) {
    const UtcDateParts p = utc_date_parts(c.seconds);
    EXPECT_EQ(p.compact_date, c.date) << c.seconds;
    EXPECT_EQ(p.compact_time, c.time) << c.seconds;
    EXPECT_EQ(p.full_text, c.full) << c.seconds;
  }
  EXPECT_EQ(recorder_day_folder("20261017"), "2026-10-17");
}

TEST(RecorderNames, CharacterFilter) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"14080.0", "14080.0"},
      {"USER 2.8K", "USER_2.8K"},
      {"\xC3\x80" "B", "_B"},                 // one "_" per character, not per byte
      {"\xF0\x9F\x93\xBB", "_"},              // four bytes, one character
      {"a/b\\c:d", "a_b_c_d"},
      {"", ""},
      {" ", "_"},
      {"\xFF" "A", "_A"},                     // a byte that is no UTF-8 at all
  };
  for (const auto& c : cases) EXPECT_EQ(char_filter_recorder(c.in), c.out) << c.in;
}

TEST(RecorderNames, BandFolder) {
  struct Case {
    std::string band, folder;
  } cases[] = {
      {"20m", "20m"},       {" 20 m ", "20_m"},  {"?", "other"},      {"\xE2\x80\x94", "other"},  // "—"
      {"", "other"},        {"   ", "other"},    {"1.25m", "1.25m"},  {".", "other"},
      {"..", "other"},      {" .. ", "other"},   {"../x", "other"},   {"20m/../..", "other"},
      {"..\\x", "other"},   {"/", "other"},      {"...", "..."},      {"\xC2\xA0" "40m", "40m"},
  };
  for (const auto& c : cases) EXPECT_EQ(recorder_band_folder(c.band), c.folder) << c.band;
}

TEST(RecorderNames, StemFromTimeAndParts) {
  const UtcDateParts when = utc_date_parts(1792224309);
  const std::vector<std::string> parts = {"14080.0", "DIGL", "USER2800"};
  EXPECT_EQ(recorder_stem_base(when, parts), "20261017_0805Z_14080.0_DIGL_USER2800");
  const std::vector<std::string> odd = {"", " ", "USER 2.8K"};
  EXPECT_EQ(recorder_stem_base(when, odd), "20261017_0805Z___USER_2.8K");
  EXPECT_EQ(recorder_stem_base(when, {}), "20261017_0805Z");
}

TEST(RecorderNames, StemAvoidsEveryNameInUse) {
  test::TempDir dir;
  const std::string stem = "20261017_0805Z_14080.0";
  EXPECT_EQ(recorder_unique_stem(dir.path, stem), stem);
  // Every file a recording makes, each alone, takes the stem: the files are created exclusively,
  // so a stem with any of them present could not be recorded.
  for (const char* suffix : {"mp3", "wav", "info.txt", "txt", "std.txt", "dx.txt", "iq.wav", "iq.txt"}) {
    test::TempDir d;
    std::ofstream(d.path / (stem + "." + suffix)) << "x";
    EXPECT_EQ(recorder_unique_stem(d.path, stem), stem + "-2") << suffix;
  }
  // Other names do not.
  std::ofstream(dir.path / (stem + ".notes.txt")) << "x";
  std::ofstream(dir.path / (stem + "x.mp3")) << "x";
  EXPECT_EQ(recorder_unique_stem(dir.path, stem), stem);
  // Counting on: -2 taken by its mp3, so -3.
  std::ofstream(dir.path / (stem + ".info.txt")) << "x";
  std::ofstream(dir.path / (stem + "-2.mp3")) << "x";
  EXPECT_EQ(recorder_unique_stem(dir.path, stem), stem + "-3");
  // A dangling link and a FIFO hold their names too.
  std::filesystem::create_symlink(dir.path / "nowhere", dir.path / (stem + "-3.dx.txt"));
  ASSERT_EQ(::mkfifo((dir.path / (stem + "-4.std.txt")).c_str(), 0600), 0);
  EXPECT_EQ(recorder_unique_stem(dir.path, stem), stem + "-5");
}

}  // namespace
}  // namespace zuv
