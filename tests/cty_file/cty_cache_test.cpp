// The country-file cache and its commands, on real files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "../fixture_http/fixture_test.h"
#include "../zip/zip_builder.h"
#include "cty_file/cty_cache.h"

namespace zuv {
namespace {

namespace fs = std::filesystem;
using test::bytes_of;
using nlohmann::json;

const std::string kRealCty = bytes_of("/usr/share/hamradio-files/cty.dat");

// Starts from a text that passes and spoils one condition at a time: 20001 bytes with 201
// semicolons pass, while 20000 bytes, 200 semicolons or the name in capitals is enough to fail.
TEST(CtyValidity, SizeSemicolonsAndTheNameTogether) {
  auto text = [](size_t size, size_t semicolons, const std::string& name) {
    std::string t = name + std::string(semicolons, ';');
    // The padding adds no semicolon: 13 characters of name and 201 semicolons make 214, filled up
    // to 20001.
    t.resize(size, 'x');
    return t;
  };
  EXPECT_TRUE(cty_looks_valid(text(20001, 201, "United States")));
  EXPECT_FALSE(cty_looks_valid(text(20000, 201, "United States")));
  EXPECT_FALSE(cty_looks_valid(text(20001, 200, "United States")));
  EXPECT_FALSE(cty_looks_valid(text(20001, 201, "UNITED STATES")));
  EXPECT_TRUE(cty_looks_valid(kRealCty));
}

class CtyCache : public test::FixtureTest {
 protected:
  // The reply as text, "null", or "!" and the error.
  std::string answer(const std::string& cmd, json args = json::object()) {
    auto r = call(cmd, args);
    // A failed call has its message in r.text, so it is returned before the JSON parse.
    if (!r.ok) return "!" + r.text;
    auto j = json::parse(r.text);
    return j.is_null() ? "null" : j.get<std::string>();
  }
  fs::path put(const std::string& name, const std::string& bytes) {
    // The unnamed stream closes at the end of this statement, so the bytes are in the file before
    // a command gets the path.
    std::ofstream(h->home / name, std::ios::binary) << bytes;
    return h->home / name;
  }
  fs::path cache() { return h->data_dir / "cty.dat"; }
  fs::path label() { return h->data_dir / "cty.source.txt"; }
};

TEST_F(CtyCache, LoadsAFileAndRemembersWhereItCameFrom) {
  EXPECT_EQ(answer("cty_cached"), "null");
  EXPECT_EQ(answer("cty_source"), "null");
  const fs::path file = put("cty.dat", kRealCty);
  EXPECT_EQ(answer("cty_load_file", {{"path", file.string()}}), kRealCty);
  EXPECT_EQ(bytes_of(cache()), kRealCty);
  EXPECT_EQ(answer("cty_cached"), kRealCty);
  EXPECT_EQ(answer("cty_source"), "cty.dat");

  // An archive (extension in capitals) whose only entry is WL_CTY.DAT in a folder.
  test::ZipBuilder zip;
  zip.add({.name = "files/WL_CTY.DAT", .data = kRealCty});
  const fs::path archive = put("country.ZIP", zip.build());
  EXPECT_EQ(answer("cty_load_file", {{"path", archive.string()}}), kRealCty);
  EXPECT_EQ(answer("cty_source"), "country.ZIP");

  // Changes the label file directly: cty_source must answer from the file as it is now, without
  // the outer whitespace.
  std::ofstream(label()) << "  my label\n";
  EXPECT_EQ(answer("cty_source"), "my label");
  // 0xFF never occurs in UTF-8, so one appended byte spoils the cache as text, although size,
  // semicolons and name would still pass.
  std::ofstream(cache(), std::ios::app) << "\xff";
  EXPECT_EQ(answer("cty_cached"), "null");  // the page then uses its own copy

  EXPECT_EQ(answer("cty_reset"), "null");
  EXPECT_FALSE(fs::exists(cache()));
  EXPECT_FALSE(fs::exists(label()));
  EXPECT_EQ(answer("cty_reset"), "null");  // nothing left to remove: still no error
}

TEST_F(CtyCache, RefusesWhatIsNotACountryFileAndKeepsTheCache) {
  const fs::path good = put("cty.dat", kRealCty);
  // The loop below compares the cache with this content, so a failed load has to end the test
  // here.
  ASSERT_NE(answer("cty_load_file", {{"path", good.string()}})[0], '!');

  test::ZipBuilder zip;
  zip.add({.name = "cty.dat", .data = kRealCty});
  // An intact archive under a .dat name is judged by its own bytes, not unpacked, though the entry
  // inside would pass.
  const fs::path zip_as_dat = put("zip.dat", zip.build());
  test::ZipBuilder readme;
  readme.add({.name = "readme.txt", .data = "r"});
  const fs::path no_dat = put("nodat.zip", readme.build());
  // 15000 bytes are below the 20001 that the size test needs.
  const fs::path small = put("small.dat", kRealCty.substr(0, 15000));
  const std::string missing = (h->home / "missing.dat").string();
  // The last path gets its NUL from std::string(1, '\0'), since appending the literal "\0" would
  // add nothing.
  const std::pair<std::string, std::string> cases[] = {
      {zip_as_dat.string(), "!" + zip_as_dat.string() + " doesn't look like a cty.dat / WL_CTY.DAT country file"},
      {no_dat.string(), "!zip: none of [\"cty.dat\", \"bigcty.dat\", \"*.dat\"] in archive (readme.txt)"},
      {small.string(), "!" + small.string() + " doesn't look like a cty.dat / WL_CTY.DAT country file"},
      {missing, "!read " + missing + ": No such file or directory"},
      {missing + std::string(1, '\0'), "!read " + missing + std::string(1, '\0') + ": path contains a NUL character"},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(answer("cty_load_file", {{"path", path}}), expected);
    EXPECT_EQ(bytes_of(cache()), kRealCty);
    EXPECT_EQ(answer("cty_source"), "cty.dat");
  }
}

}  // namespace
}  // namespace zuv
