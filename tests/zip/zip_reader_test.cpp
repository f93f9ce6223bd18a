/*
 * Checks how one wanted entry is read from a ZIP archive held in memory, and the exact error text
 * for each way it can fail. The archives come from ZipBuilder, whose fields may contradict the
 * data they describe, so a damaged archive is a normal one with one field changed. Most failures
 * go through read_error, which turns a result into a single string to compare. The last two tests
 * bound what a hostile archive can cost: the size of the unpacked data, and the length and memory
 * of an error text.
 */
#include <gtest/gtest.h>

#include <array>
#include <iostream>

#include <fmt/format.h>

#include "../common/peak_memory.h"

#include "zip/zip_reader.h"
#include "zip_builder.h"

namespace zuv {
namespace {

using test::ZipBuilder;
using test::ZipItem;

// The order is the preference: the two exact names are tried before the pattern, wherever the
// entries stand in the archive.
constexpr std::array<std::string_view, 3> kCty = {"cty.dat", "bigcty.dat", "*.dat"};
constexpr std::array<std::string_view, 1> kJson = {"*.json"};

// A success comes back as "<ok name>", which matches no expected error and shows in the failure
// message which entry was taken.
std::string read_error(std::string_view archive, std::span<const std::string_view> wanted = kJson,
                       uint64_t cap = kZipMaxEntryBytes) {
  auto r = zip_read_entry(archive, wanted, cap);
  return r.ok() ? "<ok " + r->name + ">" : r.error();
}

TEST(ZipReader, FindsTheEndRecordWithinTheLargestComment) {
  // Three bytes cannot hold the four-byte signature, so nothing is found. With the fourth byte the
  // signature is found but its record is cut off, hence the different error.
  EXPECT_EQ(read_error("PK\x05"), "not a zip file");
  EXPECT_EQ(read_error(std::string("PK\x05\x06", 4)), "zip: truncated");
  EXPECT_EQ(read_error(""), "not a zip file");

  ZipBuilder b;
  b.add({.name = "a.json", .data = "{}"});
  // 65535 is the most the record's 16-bit comment length can say. With the 22 fixed bytes before
  // it, the signature lies 65557 bytes from the end and must still be found.
  b.comment.assign(65535, 'x');
  const std::string longest = b.build();
  EXPECT_EQ(zip_read_entry(longest, kJson)->data, "{}");
  EXPECT_EQ(read_error(longest + "y"), "not a zip file");  // the signature is now 65558 bytes from the end

  ZipBuilder empty;
  // An archive without entries is still a valid one: the error is about the missing name, and the
  // list in brackets is empty.
  EXPECT_EQ(read_error(empty.build(), kJson), "zip: none of [\"*.json\"] in archive ()");
}

TEST(ZipReader, PrefersTheWantedOrderAndMatchesBaseNamesWithoutCase) {
  ZipBuilder b;
  // BIGCTY.DAT comes first in the archive and matches too, but cty.dat stands first in the wanted
  // list and wins.
  b.add({.name = "BIGCTY.DAT", .data = "big"}).add({.name = "cty.dat", .data = "plain", .method = 0});
  auto r = zip_read_entry(b.build(), kCty);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->name, "cty.dat");
  EXPECT_EQ(r->data, "plain");

  ZipBuilder c;
  // A single pattern takes the first match in archive order, so x/Extra.DAT comes before cty.dat.
  // The folder and the capitals do not hinder the match, and the name is returned as stored.
  c.add({.name = "readme.txt", .data = "r"}).add({.name = "x/Extra.DAT", .data = "e"}).add({.name = "cty.dat", .data = "c"});
  r = zip_read_entry(c.build(), std::array<std::string_view, 1>{"*.dat"});
  EXPECT_EQ(r->name, "x/Extra.DAT");
  EXPECT_EQ(r->data, "e");
  r = zip_read_entry(c.build(), std::array<std::string_view, 1>{"CTY.DAT"});
  EXPECT_EQ(r->name, "cty.dat");
  r = zip_read_entry(c.build(), std::array<std::string_view, 1>{"*"});
  EXPECT_EQ(r->name, "readme.txt");

  ZipBuilder w;
  // Neither exact name equals WL_CTY.DAT, so the pattern at the end of the list finds it. The name
  // keeps its backslash.
  w.add({.name = "data\\WL_CTY.DAT", .data = "w"}).add({.name = "folder/", .data = "", .method = 0});
  EXPECT_EQ(zip_read_entry(w.build(), kCty)->name, "data\\WL_CTY.DAT");

  ZipBuilder readme;
  readme.add({.name = "readme.txt", .data = "r"}).add({.name = "n\xff.txt", .data = "r"});
  EXPECT_EQ(read_error(readme.build(), kCty),
            "zip: none of [\"cty.dat\", \"bigcty.dat\", \"*.dat\"] in archive (readme.txt, n\xEF\xBF\xBD.txt)");
  // Quotes, backslashes and line breaks in the wanted names are escaped, which keeps the error
  // text on one line.
  const std::array<std::string_view, 2> odd = {"a\"b", "c\\\n"};
  EXPECT_EQ(read_error(readme.build(), odd), "zip: none of [\"a\\\"b\", \"c\\\\\\n\"] in archive (readme.txt, n\xEF\xBF\xBD.txt)");
}

TEST(ZipReader, RefusesDamagedArchivesWithTheStepThatFailed) {
  // Used at the end of the test, cut at every shorter length. The end record closes the file, so
  // even a cut of one byte leaves it incomplete.
  const std::string good = [] {
    ZipBuilder b;
    b.add({.name = "users.json", .data = "{\"K1ABC\":{\"lastqso\":\"2099-01-01\"}}"});
    return b.build();
  }();
  struct Case {
    std::string archive;
    std::string error;
  };
  auto build = [](std::vector<ZipItem> items, std::optional<uint16_t> count = {}) {
    ZipBuilder b;
    for (auto& i : items) b.add(std::move(i));
    b.count = count;
    return b.build();
  };
  // Only the first byte of the local header changes. The central directory stays intact, so the
  // entry is found and the failure comes from the later step.
  std::string bad_local = build({{.name = "a.json", .data = "{}"}});
  bad_local[0] = 'X';
  // ZipBuilder writes a given compressed_size into the directory alone; the local header keeps the
  // real one. The 5000 for ten stored bytes must therefore be refused on the directory's word.
  const std::vector<Case> cases = {
      // The directory says three entries; the third is garbage, after the wanted one.
      {build({{.name = "a.json", .data = "{}"}, {.name = "b.txt", .data = "b"}}, 3), "zip: bad central directory"},
      {bad_local, "zip: bad local header"},
      {build({{.name = "mydata.dat", .data = "x", .method = 12}}), "<method>"},
      {build({{.name = "a.json", .data = "0123456789", .method = 0, .compressed_size = 5000}}), "zip: truncated entry"},
      {build({{.name = "a.json", .data = "{}", .payload = std::string("\xff\xff\xff\xff", 4)}}), "<inflate>"},
      {build({{.name = "a.json", .data = std::string(5000, 'a'), .payload = test::raw_deflate(std::string(5000, 'a')).substr(0, 6)}}),
       "zip: inflate a.json: unexpected end of data"},
      {build({{.name = "a.json", .data = "{}", .crc = 12345}}), "zip: a.json: CRC-32 mismatch"},
      {build({{.name = "a.json", .data = "{}", .method = 0, .crc = 1}}), "zip: a.json: CRC-32 mismatch"},
      {build({{.name = "a.json", .data = "{}", .uncompressed_size = 3}}), "zip: a.json: size does not match the directory"},
  };
  for (const auto& c : cases) {
    // The two markers stand for cases with special handling: "<method>" needs the other wanted
    // list, because mydata.dat is no JSON name, and "<inflate>" compares only the start, since the
    // rest is the decompressor's own wording.
    const std::string err = read_error(c.archive, c.error == "<method>" ? std::span<const std::string_view>(kCty) : kJson);
    if (c.error == "<method>") EXPECT_EQ(err, "zip: mydata.dat uses unsupported method 12");
    else if (c.error == "<inflate>") EXPECT_EQ(err.rfind("zip: inflate a.json: ", 0), 0u) << err;
    else EXPECT_EQ(err, c.error);
  }
  // Any cut of a good archive fails cleanly.
  for (size_t n = 0; n < good.size(); ++n) EXPECT_FALSE(zip_read_entry(good.substr(0, n), kJson).ok()) << n;
}

TEST(ZipReader, NeverInflatesBeyondTheCapWhateverTheDirectorySays) {
  // Ten MiB of zeros that the directory calls a thousand bytes.
  const std::string zeros(10 << 20, '\0');
  ZipBuilder b;
  b.add({.name = "bomb.json", .data = zeros, .uncompressed_size = 1000});
  const std::string bomb = b.build();
  // More than 500 bytes of zeros for each compressed byte, so the size of the archive says nothing
  // about what it unpacks to.
  EXPECT_LT(bomb.size(), 20000u);
  EXPECT_EQ(read_error(bomb, kJson, 1 << 20), "zip: inflate bomb.json: inflated data larger than 1048576 bytes");
  // The default cap has room for the 10 MiB, so here it is the false size of 1000 that gets the
  // entry refused.
  EXPECT_EQ(read_error(bomb, kJson), "zip: bomb.json: size does not match the directory");
  // The same data honestly described unpacks.
  ZipBuilder honest;
  honest.add({.name = "zeros.json", .data = zeros});
  auto r = zip_read_entry(honest.build(), kJson);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->data.size(), zeros.size());
  // One byte below the 10485760 bytes of data: the cap holds for a truthful directory too.
  EXPECT_EQ(read_error(honest.build(), kJson, (10 << 20) - 1),
            "zip: inflate zeros.json: inflated data larger than 10485759 bytes");
}

// An archive of 65535 long names none of which is wanted: the error text names as many as 4 KiB
// hold and counts the rest, and the names are never all decoded at once. A long name in any other
// error text is cut.
TEST(ZipReader, ErrorTextsStayShortWhateverTheArchiveHolds) {
  // 65535 is the most the 16-bit entry count can say. Each \xFF byte grows to the three bytes of
  // U+FFFD when decoded, so a name takes 5 + 1200 bytes and all of them together about 75 MiB,
  // well above the 16 MiB allowed below.
  ZipBuilder b;
  for (int i = 0; i < 65535; ++i)
    b.add({.name = fmt::format("{:05}", i) + std::string(400, '\xFF'), .data = "", .method = 0});
  const std::string archive = b.build();
  // Created after the archive is built and read right after the call, so the growth concerns the
  // reading and not the building or the messages.
  test::PeakGrowth peak;
  const std::string err = read_error(archive, kCty);
  const uint64_t grown = peak.growth();
  EXPECT_TRUE(err.starts_with("zip: none of [\"cty.dat\", \"bigcty.dat\", \"*.dat\"] in archive (00000\xEF\xBF\xBD")) << err.substr(0, 100);
  EXPECT_TRUE(err.ends_with(" more)")) << err.substr(err.size() - 100);
  EXPECT_LT(err.size(), 8192u);
  std::cout << "65535 names of 405 bytes: error text " << err.size() << " bytes, peak +" << (grown >> 20) << " MiB\n";
  EXPECT_LT(grown, 16 * test::PeakGrowth::MiB);

  ZipBuilder one;
  one.add({.name = std::string(65000, 'n') + ".dat", .data = "x", .method = 12});
  const std::string method = read_error(one.build(), kCty);
  // The cut after 256 characters also removes the ".dat" that made the entry match, so matching
  // works on the full name and only the text is shortened.
  EXPECT_EQ(method, "zip: " + std::string(256, 'n') + "… uses unsupported method 12");
}

}  // namespace
}  // namespace zuv
