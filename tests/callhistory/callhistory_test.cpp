// The call-history commands through the dispatcher: real folders and files, downloads from the
// fixture server.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "../common/peak_memory.h"
#include "../fixture_http/fixture_test.h"
#include "callhistory/callhistory.h"
#include "callhistory/seeds.h"
#include "files/text_files.h"
#include "sites/sites.h"

namespace zuv {
namespace {

namespace fs = std::filesystem;
using test::bytes_of;
using nlohmann::json;

// Each test sends a command by name with JSON arguments and checks both the answer and what is on
// disk afterwards. Most answers pass through text_of, which folds success and failure into one
// string, so a table of cases can hold either kind. Downloads take their bytes from rules set on
// the fixture server, and a rule has to be in place before the command that meets it. The two size
// tests also measure how far memory peaks while a command runs.
class CallHistory : public test::FixtureTest {
 protected:
  // A leading "!" marks a failure. A successful answer has to be a JSON string, because
  // get<std::string>() throws on anything else; callhistory_list answers an array, so its tests
  // read r.text directly.
  std::string text_of(const test::CallResult& r) { return r.ok ? json::parse(r.text).get<std::string>() : "!" + r.text; }
  fs::path default_dir() { return h->home / "Documents" / "ZUV-RTTY" / "CALLHISTORY"; }
  void write(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }
};

TEST_F(CallHistory, TheFolderIsMadeAndGetsTheCarriedFiles) {
  // A missing, null, empty or blank folder all mean the default one.
  for (const json& args : {json::object(), json{{"folder", nullptr}}, json{{"folder", ""}}, json{{"folder", " \t "}}})
    EXPECT_EQ(text_of(call("callhistory_dir", args)), default_dir().string()) << args.dump();
  // The count guards the fixed indexes used below, up to seeds[8].
  ASSERT_EQ(callhistory_seeds().size(), 9u);
  for (const auto& seed : callhistory_seeds()) {
    EXPECT_EQ(bytes_of(default_dir() / seed.name), seed.content) << seed.name;
    EXPECT_TRUE(seed.content.ends_with("\r\n")) << seed.name;
    EXPECT_NE(seed.content.find("!!Order!!,Call,"), std::string::npos) << seed.name;
  }
  EXPECT_NE(callhistory_seeds()[5].content.find("JOS\xC3\x89"), std::string::npos);  // the one accented name

  // The operator's edits survive; a deleted file comes back; a folder of that name blocks it quietly.
  const auto& seeds = callhistory_seeds();
  // Three states are set up before the second call: an edited file, a missing one, and a folder
  // under a carried file's name. That file has to be removed first, since create_directory cannot
  // replace it.
  write(default_dir() / seeds[0].name, "edited");
  fs::remove(default_dir() / seeds[1].name);
  fs::remove(default_dir() / seeds[2].name);
  fs::create_directory(default_dir() / seeds[2].name);
  EXPECT_TRUE(call("callhistory_dir").ok);
  EXPECT_EQ(bytes_of(default_dir() / seeds[0].name), "edited");
  EXPECT_EQ(bytes_of(default_dir() / seeds[1].name), seeds[1].content);
  EXPECT_TRUE(fs::is_directory(default_dir() / seeds[2].name));

  // A chosen folder, trimmed, is made with its parents.
  const fs::path chosen = h->home / "Contest" / "2026";
  // The command adds CALLHISTORY to the folder it is given, so the answer is not the argument
  // itself.
  EXPECT_EQ(text_of(call("callhistory_dir", {{"folder", "  " + chosen.string() + " "}})), (chosen / "CALLHISTORY").string());
  EXPECT_TRUE(fs::is_regular_file(chosen / "CALLHISTORY" / seeds[8].name));

  // A regular file stands where a parent folder is needed, so nothing can be made beneath it.
  std::ofstream(h->home / "plain") << "x";
  EXPECT_EQ(text_of(call("callhistory_dir", {{"folder", (h->home / "plain").string()}})),
            "!create " + (h->home / "plain" / "CALLHISTORY").string() + ": Not a directory");
}

TEST_F(CallHistory, ListsTextAndCsvFilesByNameWithoutCase) {
  const fs::path d = h->home / "list";
  // A folder with a .txt name; it must not show up in the list.
  fs::create_directories(d / "d.txt");
  // Only the ending counts, in either case: ".txt" alone is listed, while "txt" without the dot
  // and "c.txt.tmp" are not. "Banana.txt" shows the order ignores case, since by plain bytes 'B'
  // would come before 'a'.
  for (const char* n : {"cherry.txt", "a.TXT", "b.csv", "Banana.txt", "apple.txt", "c.txt.tmp", "notes.doc", "txt", ".txt"})
    write(d / n, "12345");
  // A link is left out even though it points to a regular file that is listed.
  fs::create_symlink(d / "apple.txt", d / "e.txt");
  // One day before the epoch, which the list reports as 0 and not as a negative number.
  const timespec old[2] = {{-86400, 0}, {-86400, 0}};
  ::utimensat(AT_FDCWD, (d / "b.csv").c_str(), old, 0);
  // 1700000000 s and 987654321 ns become 1700000000987 ms: the rest is cut off, as rounding would
  // give 988.
  const timespec t[2] = {{1700000000, 987654321}, {1700000000, 987654321}};
  ::utimensat(AT_FDCWD, (d / "a.TXT").c_str(), t, 0);

  auto r = call("callhistory_list", {{"dir", d.string()}});
  ASSERT_TRUE(r.ok) << r.text;
  std::vector<std::string> names;
  for (const auto& e : json::parse(r.text)) names.push_back(e["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{".txt", "a.TXT", "apple.txt", "b.csv", "Banana.txt", "cherry.txt"}));
  // Compared as raw text, because parsing would hide the order of the keys.
  EXPECT_EQ(r.text.find("[{\"name\":\".txt\",\"size\":5,\"mtimeMs\":"), 0u);
  for (const auto& e : json::parse(r.text)) {
    if (e["name"] == "a.TXT") {
      EXPECT_EQ(e["mtimeMs"], 1700000000987);
    }
    if (e["name"] == "b.csv") {
      EXPECT_EQ(e["mtimeMs"], 0);  // before 1970
    }
  }
  const std::string missing = (h->home / "none").string();
  EXPECT_EQ(call("callhistory_list", {{"dir", missing}}).text, missing + ": No such file or directory");
}

TEST_F(CallHistory, ReadsUtf8AsItIsAndAnythingElseAsLatin1) {
  const fs::path d = h->home;
  // Neither a lone E8 nor a lone 80 is valid UTF-8, so each byte becomes the code point of the
  // same number: E8 turns into C3 A8, and 80 into C2 80, the control character U+0080. The third
  // file is valid UTF-8 and keeps its byte order mark.
  write(d / "e8.txt", "\xE8");
  write(d / "c1.txt", "\x80");
  write(d / "bom.txt", "\xEF\xBB\xBFK1ABC,");
  auto read = [&](const std::string& name) { return text_of(call("callhistory_read", {{"dir", d.string()}, {"name", name}})); };
  EXPECT_EQ(read("e8.txt"), "\xC3\xA8");
  EXPECT_EQ(read("c1.txt"), "\xC2\x80");
  EXPECT_EQ(read("bom.txt"), "\xEF\xBB\xBFK1ABC,");
  // Any ".." is refused, even in "x..txt", which would not leave the folder.
  for (const char* bad : {"../x.txt", "sub/x.txt", "sub\\x.txt", "x..txt"}) EXPECT_EQ(read(bad), "!bad file name") << bad;
  // The explicit length keeps the NUL inside the name. Cut at the NUL it would read "e8.txt", a
  // file that exists.
  EXPECT_EQ(read(std::string("e8.txt\0/x", 9)), "!bad file name");
  EXPECT_EQ(read("none.txt"), "!" + (d / "none.txt").string() + ": No such file or directory");
  // An empty name passes the name check and fails only when the folder itself is read.
  EXPECT_EQ(read(""), "!" + (d / "").string() + ": Is a directory");
  EXPECT_EQ(latin1_to_string(std::string("a\xFF\x00z", 4)), std::string("a\xC3\xBF\x00z", 5));
}

TEST_F(CallHistory, DownloadsAContestFileOrSaysWhyNot) {
  const fs::path d = h->home / "ch";
  fs::create_directories(d);
  auto download = [&](const std::string& id) { return text_of(call("callhistory_download", {{"dir", d.string()}, {"id", id}})); };
  EXPECT_EQ(download("CQWWRTTY"), "CQWWRTTY.txt");
  EXPECT_EQ(bytes_of(d / "CQWWRTTY.txt"), "# Call History File - fixture\r\n!!Order!!,Call,Name,State,UserText,\r\n"
                                           "K1ABC,JOHN,MA,,\r\nDL1XYZ,KARL,,,\r\n");
  EXPECT_EQ(server->control({{"op", "log"}})["log"][0]["ua"], "ZUV-RTTY/2.1.9");
  for (const char* bad : {"CQ-WW", "CQ WW", "", "CQ\xC3\x89"}) EXPECT_EQ(download(bad), "!bad contest id") << bad;

  // The id keeps its case in both the address and the file name, so this rule serves the same
  // content under the lower-case path.
  server->rule({{"path", "/dozuvoz/cqwwrtty.txt"}, {"from", "/dozuvoz/CQWWRTTY.txt"}});
  EXPECT_EQ(download("cqwwrtty"), "cqwwrtty.txt");
  EXPECT_TRUE(fs::exists(d / "cqwwrtty.txt"));

  const std::string url = server->https("/dozuvoz/X1.txt");
  struct Case {
    json rule;
    std::string answer;
  };
  // The first two cases pin the smallest accepted size, 20 bytes. In the third the tag lies at
  // offsets 300 to 305 and is found whatever its case; in the fourth it starts at 396, so the
  // first 400 bytes end at "<htm". That fourth body is the last one accepted, and the check after
  // the loop expects to find it still on disk.
  const std::vector<Case> cases = {
      {{{"body", std::string(19, 'x')}}, "!the site did not return a call history file"},
      {{{"body", std::string(20, 'x')}}, "X1.txt"},
      {{{"body", std::string(300, ' ') + "<HtMl>" + std::string(300, ' ')}}, "!the site did not return a call history file"},
      {{{"body", std::string(396, ' ') + "<html>"}}, "X1.txt"},  // not wholly within the first 400 bytes
      {{{"status", 404}}, "!file not yet available on the site"},
      {{{"status", 500}, {"body", std::string(100, 'x')}}, "!" + url + ": HTTP status 500 Internal Server Error"},
      {{{"body", std::string(100, 'x')}, {"truncate", 50}}, "!" + url + ": connection closed before the end of the body"},
  };
  for (const Case& c : cases) {
    json rule = c.rule;
    rule["path"] = "/dozuvoz/X1.txt";
    server->rule(rule);
    EXPECT_EQ(download("X1"), c.answer) << rule.dump();
  }
  // A refused answer leaves the earlier file as it was.
  EXPECT_EQ(bytes_of(d / "X1.txt"), std::string(396, ' ') + "<html>");

  // A folder under the target's name makes the final step fail after a good download. The list
  // must then show nothing named Y1.
  fs::create_directories(d / "Y1.txt" / "inside");
  server->rule({{"path", "/dozuvoz/Y1.txt"}, {"body", std::string(100, 'y')}});
  EXPECT_EQ(download("Y1"), "!" + (d / "Y1.txt").string() + ": Is a directory");
  EXPECT_EQ(call("callhistory_list", {{"dir", d.string()}}).text.find("Y1"), std::string::npos);
}

// Names put in the folder where a download's temporary file once was ("{id}.txt.tmp"): a link to
// another file and a FIFO with a reader. Neither is opened; the downloads land whole.
TEST_F(CallHistory, APlantedTemporaryNameIsNeverWrittenThrough) {
  const fs::path d = h->home / "ch";
  fs::create_directories(d);
  const fs::path victim = h->home / "victim.txt";
  write(victim, "precious");
  fs::create_symlink(victim, d / "Z1.txt.tmp");
  ASSERT_EQ(::mkfifo((d / "F1.txt.tmp").c_str(), 0600), 0);
  // Opening without blocking succeeds before any writer exists. With a reader present, a write
  // into the FIFO would go through and leave bytes to be found below.
  const int reader = ::open((d / "F1.txt.tmp").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // The padding matters: the line alone is 17 bytes, below the 20 a download needs to be accepted.
  const std::string body = "K1ABC,JOHN,MA,,\r\n" + std::string(100, '#');
  for (const char* id : {"Z1", "F1"}) {
    server->rule({{"path", std::string("/dozuvoz/") + id + ".txt"}, {"body", body}});
    EXPECT_EQ(text_of(call("callhistory_download", {{"dir", d.string()}, {"id", id}})), std::string(id) + ".txt");
    EXPECT_EQ(bytes_of(d / (std::string(id) + ".txt")), body) << id;
  }
  EXPECT_EQ(bytes_of(victim), "precious");
  char c;
  // 0 means no writer and -1 means nothing to read; only 1 would show that something was written
  // into the FIFO.
  EXPECT_LE(::read(reader, &c, 1), 0);
  ::close(reader);
}

// Answers larger than callhistory_read can hand to the page never replace a file: a 260 KB gzip
// answer that decodes to 255 MiB is refused as it arrives, one whose text could not travel as one
// reply once it is whole. The earlier file stays, and memory stays near what a real file takes.
TEST_F(CallHistory, AnAnswerTheReaderCouldNotSendNeverReplacesTheFile) {
  const fs::path d = h->home / "ch";
  fs::create_directories(d);
  write(d / "X1.txt", "K1ABC,JOHN,MA,,\r\n");
  const std::string url = server->https("/dozuvoz/X1.txt");
  struct Case {
    size_t bytes;
    char fill;
    std::string answer_starts;
  };
  // The first body breaks the limit on decoded bytes. The second is only 20 MiB, but each 0x01
  // takes six bytes as JSON, which makes a reply of about 120 MiB.
  const std::vector<Case> cases = {
      {size_t{255} << 20, 'x', "!" + url + ": decoded body larger than " + std::to_string(files::kMaxTextFileBytes) + " bytes"},
      {size_t{20} << 20, '\x01', "!" + url + ": file too large to send ("},
  };
  for (const Case& c : cases) {
    server->reset();
    test::serve_gzip(*server, "/dozuvoz/X1.txt", std::string(c.bytes, c.fill));
    // Measuring starts once the body has been built and compressed, so that work is not counted as
    // the command's.
    test::PeakGrowth peak;
    const std::string answer = text_of(call("callhistory_download", {{"dir", d.string()}, {"id", "X1"}}));
    const uint64_t grown = peak.growth();
    EXPECT_TRUE(answer.starts_with(c.answer_starts)) << answer.substr(0, 300);
    EXPECT_EQ(bytes_of(d / "X1.txt"), "K1ABC,JOHN,MA,,\r\n");
    std::cout << "call-history download of " << (c.bytes >> 20) << " MiB (gzip): peak +" << (grown >> 20) << " MiB\n";
    // The bound is below 255 MiB, so holding the first body whole would fail here.
    EXPECT_LT(grown, 170 * test::PeakGrowth::MiB);
  }
}

// A file whose text would not fit one reply is refused before the reply is built: control
// characters take six bytes as JSON, bytes from 0x80 up two as UTF-8.
TEST_F(CallHistory, ReadingMeasuresTheReplyBeforeBuildingIt) {
  const fs::path d = h->home;
  struct Case {
    std::string name;
    size_t size;
    char byte;
    bool fits;
  };
  // As replies these are about 360, 80 and 48 MiB, so the limit being tested lies between the last
  // two.
  const std::vector<Case> cases = {
      {"controls.txt", 60u << 20, '\x01', false},
      {"latin1.txt", 40u << 20, '\xE8', false},
      {"fits.txt", 8u << 20, '\x01', true},
  };
  for (const Case& c : cases) {
    write(d / c.name, std::string(c.size, c.byte));
    test::PeakGrowth peak;
    auto r = call("callhistory_read", {{"dir", d.string()}, {"name", c.name}});
    const uint64_t grown = peak.growth();
    EXPECT_EQ(r.ok, c.fits) << c.name;
    if (!c.fits) {
      EXPECT_TRUE(r.text.starts_with((d / c.name).string() + ": file too large to send (")) << r.text;
    }
    std::cout << "callhistory_read " << c.name << " (" << (c.size >> 20) << " MiB): peak +" << (grown >> 20) << " MiB\n";
    // Building the 360 MiB reply before refusing it would break this bound.
    EXPECT_LT(grown, 200 * test::PeakGrowth::MiB) << c.name;
    fs::remove(d / c.name);
  }
  // Two quotes around the text, then 'a' as 1, E8 as 2, 0x01 as 6 and the escaped quote as 2: 13
  // bytes.
  EXPECT_EQ(latin1_json_size(std::string("a\xE8\x01\"", 4)), 2u + 1 + 2 + 6 + 2);
}

TEST_F(CallHistory, NamesTheSitesTheDownloadsGoTo) {
  auto sites = json::parse(call("reference_sites").text);
  EXPECT_EQ(sites, json({{"scp", server->https()},
                         {"cty", server->https()},
                         {"callHistory", server->https("/dozuvoz/")},
                         {"update", server->https()}}));
  // Without the file the next call answers the built-in defaults, so the settings are looked up
  // again for each request.
  fs::remove(h->data_dir / "sites.json");
  sites = json::parse(call("reference_sites").text);
  EXPECT_EQ(sites["callHistory"], SiteSettings{}.call_history);
  EXPECT_EQ(sites["scp"], SiteSettings{}.scp);
  EXPECT_EQ(sites["update"], SiteSettings{}.update);
}

}  // namespace
}  // namespace zuv
