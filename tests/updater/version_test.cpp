// The version comparison, the version document and the download's argument, as tables.
#include <gtest/gtest.h>

#include "json/parse.h"
#include "updater/download_folder.h"
#include "updater/update_info.h"
#include "updater/version_compare.h"
#include "updater/version_document.h"

namespace zuv::updater {
namespace {

TEST(IsNewerVersion, Table) {
  struct Case {
    const char* remote;
    const char* current;
    bool newer;
  } cases[] = {
      {"2.1.10", "2.1.9", true},     {"v2.2", "2.1.9", true},         {"2.1.9.1", "2.1.9", true},
      {"2.1.9-beta", "2.1.9", false}, {"2.1", "2.1.9", false},        {" 2.1.9 ", "2.1.9", false},
      {"2.1.9", "2.1.9", false},      {"2.1.8", "2.1.9", false},      {"3", "2.99.99", true},
      {"VvV2.2.0", "2.1.9", true},    {"\u00a02.2.0\u3000", "2.1.9", true},
      {"2..10", "2.0.9", true},       {"2.1.9+7", "2.1.9", true},     {"2.1.x", "2.1.0", false},
      {"2.1.18446744073709551615", "2.1.9", true},
      {"2.1.18446744073709551616", "2.1.9", false},  // beyond 64 bits: the piece counts 0
      {"", "2.1.9", false},           {"2.1.9", "", true},             {"1.0.0", "v1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_newer_version(c.remote, c.current), c.newer) << c.remote << " vs " << c.current;
}

// What update_check answers for a document, by its text.
std::string check(std::string_view doc, std::string_view running = "2.1.9") {
  // The answer has two layers: an error with its text, or a value that may be empty when there is
  // nothing to offer. The prefix "error: " and the word "null" keep the three outcomes apart in
  // one string.
  auto r = read_version_document(doc, running);
  if (!r) return "error: " + r.error();
  if (!*r) return "null";
  return update_info_json(**r).dump();
}

// The expected replies also fix the details of the conversion: the hash comes out in lower case
// (AB12cd becomes ab12cd), the running version is added as "current", and notes missing from the
// document become empty texts.
TEST(VersionDocument, NewerOlderAndEqualVersions) {
  // Only a fragment, without the outer braces, so that each case can join it to its own version
  // and notes.
  const std::string files =
      R"("files":{"linux-x64":{"url":"https://h/p.tar.gz","size":123456,"sha256":"AB12cd"}})";
  EXPECT_EQ(check(R"({"version":"2.2.0",)" + files + R"(,"notes_en":"New","notes_it":"Nuovo"})"),
            R"({"version":"2.2.0","current":"2.1.9","notesEn":"New","notesIt":"Nuovo",)"
            R"("url":"https://h/p.tar.gz","size":123456,"sha256":"ab12cd"})");
  // Older or equal: null, whatever the files say (or whether there are any).
  EXPECT_EQ(check(R"({"version":"2.1.9"})"), "null");
  EXPECT_EQ(check(R"({"version":"2.1.8",)" + files + "}"), "null");
  // In a newer document this plain http address would be refused, as the next test shows. Null
  // here means the version is decided before the package is looked at.
  EXPECT_EQ(check(R"({"version":"2.1.9-beta","files":{"linux-x64":{"url":"http://h/p"}}})"), "null");
  // The reply keeps the version exactly as given.
  EXPECT_EQ(check(R"({"version":" v2.2.0 ",)" + files + "}"),
            R"({"version":" v2.2.0 ","current":"2.1.9","notesEn":"","notesIt":"",)"
            R"("url":"https://h/p.tar.gz","size":123456,"sha256":"ab12cd"})");
}

// Every way of lacking a usable package ends in the same error text: another scheme, a scheme in
// capitals, another platform's key, an address cut short, or "files" missing or not an object.
TEST(VersionDocument, NewerWithoutAnHttpsPackageIsRefused) {
  const char* refused[] = {
      R"({"version":"2.2.0","files":{"linux-x64":{"url":"http://h/p.tar.gz"}}})",
      R"({"version":"2.2.0","files":{"linux-x64":{"url":"HTTPS://h/p.tar.gz"}}})",
      R"({"version":"2.2.0","files":{"x64":{"url":"https://h/ZUV-RTTY_2.2.0_x64.msi"}}})",
      R"({"version":"2.2.0","files":{"linux-x64":{"url":"https:/"}}})",
      R"({"version":"2.2.0"})",
      R"({"version":"2.2.0","files":[]})",
  };
  for (const char* doc : refused) EXPECT_EQ(check(doc), "error: no installer for this Linux version") << doc;
}

// A version that is missing, empty or not a string gives null, not an error, and so does a
// document that is not an object.
TEST(VersionDocument, KeysOfTheWrongTypeCountAsAbsent) {
  EXPECT_EQ(check(R"({"version":2.2})"), "null");
  EXPECT_EQ(check(R"(["2.2.0"])"), "null");
  EXPECT_EQ(check(R"({"notes_en":"x"})"), "null");
  EXPECT_EQ(check(R"({"version":""})"), "null");
  EXPECT_EQ(check("\"2.2.0\""), "null");
  // Each document also carries a number as sha256 and null as notes_en, so each size read here
  // shows as well that those two do not fail the document.
  auto size_of = [](const std::string& size) {
    auto r = read_version_document(
        R"({"version":"3","files":{"linux-x64":{"url":"https://h/p","size":)" + size + R"(,"sha256":7}},"notes_en":null})",
        "2.1.9");
    // 999 stands for an error or an empty answer, so a failed read cannot pass for the expected
    // size 0.
    return r && *r ? (*r)->size : 999u;
  };
  EXPECT_EQ(size_of("\"123456\""), 0u);
  EXPECT_EQ(size_of("123456.0"), 0u);
  EXPECT_EQ(size_of("-1"), 0u);
  // One more than the largest 64-bit number: it counts as absent and gives 0 instead of wrapping
  // or being clamped. The largest itself is kept, two lines down.
  EXPECT_EQ(size_of("18446744073709551616"), 0u);
  EXPECT_EQ(size_of("123456"), 123456u);
  EXPECT_EQ(size_of("18446744073709551615"), 18446744073709551615u);
  auto r = read_version_document(R"({"version":"3","files":{"linux-x64":{"url":"https://h/p","sha256":"AbC-É?"}}})", "2.1.9");
  ASSERT_TRUE(r && *r);
  // Lower case is applied to ASCII letters only: the accented capital stays, and nothing checks
  // here that the text is hexadecimal.
  EXPECT_EQ((*r)->sha256, "abc-É?");
}

TEST(VersionDocument, NotOneJsonValueIsBadVersionInfo) {
  EXPECT_EQ(check("\xEF\xBB\xBF{\"version\":\"2.2.0\"}"), "error: bad version info: expected value at line 1 column 1");
  // The object fills columns 1 to 19 and the space is column 20, so the stray x is reported at
  // column 21.
  EXPECT_EQ(check("{\"version\":\"2.2.0\"} x"), "error: bad version info: trailing characters at line 1 column 21");
  EXPECT_EQ(check("<!DOCTYPE html><html></html>"), "error: bad version info: expected value at line 1 column 1");
  EXPECT_EQ(check(" {\"version\":\"2.1.0\"} \r\n\t"), "null");
  // Bytes that are not UTF-8 become U+FFFD instead of failing the document.
  EXPECT_EQ(check("{\"version\":\"2.1.0\",\"notes_en\":\"caf\xE9\"}"), "null");
}

// Unlike check, this goes through the reader of the download's argument, which takes a parsed JSON
// value and answers with a plain record, never null.
std::string read_in(const std::string& text) {
  auto v = json::parse(text, {.positions = false});
  EXPECT_TRUE(v) << text;
  auto r = read_update_info_in(*v);
  if (!r) return "error: " + r.error();
  return r->version + "|" + r->url + "|" + std::to_string(r->size) + "|" + r->sha256;
}

// Size and sha256 may be left out in both forms and become 0 and empty. The array form goes by
// position: version, address, size, hash. This reader is stricter than the one for the version
// document: a size of -1 is an error here and counts as 0 there, and the hash keeps its capitals.
TEST(UpdateInfoIn, ObjectAndArrayForms) {
  EXPECT_EQ(read_in(R"({"version":"2.2.0","url":"https://h/p","size":5,"sha256":"ab","other":1})"), "2.2.0|https://h/p|5|ab");
  EXPECT_EQ(read_in(R"({"url":"https://h/p","version":"2.2.0"})"), "2.2.0|https://h/p|0|");
  EXPECT_EQ(read_in(R"(["2.2.0","https://h/p"])"), "2.2.0|https://h/p|0|");
  EXPECT_EQ(read_in(R"(["2.2.0","https://h/p",7,"CD"])"), "2.2.0|https://h/p|7|CD");
  EXPECT_EQ(read_in(R"({"version":"2.2.0"})"), "error: missing field `url`");
  EXPECT_EQ(read_in(R"({"version":"2.2.0","url":"u","version":"2.3"})"), "error: duplicate field `version`");
  // The text speaks of 4 elements although two are enough, as the array cases above show.
  EXPECT_EQ(read_in(R"(["2.2.0"])"), "error: invalid length 1, expected struct UpdateInfoIn with 4 elements");
  EXPECT_EQ(read_in(R"(["a","b",1,"c","d"])"), "error: invalid length 5, expected fewer elements in array");
  EXPECT_EQ(read_in(R"("2.2.0")"), "error: invalid type: string \"2.2.0\", expected struct UpdateInfoIn");
  EXPECT_EQ(read_in(R"({"version":"2.2.0","url":"u","size":-1})"), "error: invalid value: integer `-1`, expected u64");
}

// Everything but dots, ASCII letters and digits is dropped, not replaced. From "../../x/é" that
// leaves "....x": no slash survives, so the result names one file and not a path.
TEST(PackageFileName, KeepsDotsLettersAndDigits) {
  EXPECT_EQ(package_file_name("2.2.0"), "ZUV-RTTY_2.2.0_linux-x64.tar.gz");
  EXPECT_EQ(package_file_name("2.2.0-rc1"), "ZUV-RTTY_2.2.0rc1_linux-x64.tar.gz");
  EXPECT_EQ(package_file_name("2.2.0+build.7"), "ZUV-RTTY_2.2.0build.7_linux-x64.tar.gz");
  EXPECT_EQ(package_file_name("../../x/é"), "ZUV-RTTY_....x_linux-x64.tar.gz");
  EXPECT_EQ(package_file_name(""), "ZUV-RTTY__linux-x64.tar.gz");
}

}  // namespace
}  // namespace zuv::updater
