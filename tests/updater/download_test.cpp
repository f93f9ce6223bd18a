// The version check, the package download and the refusals of the installation, through the
// command dispatcher against the local HTTPS fixture server with its test root.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../fixture_http/fixture_test.h"
#include "updater/sha256.h"

namespace zuv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::bytes_of;

// Each test scripts the fixture server with rules, sends a command through reply() and compares
// the exact answer with what the server logged and what lies on disk. TMPDIR points at the test's
// home folder, so files_in_downloads() and download_folders() see what the updater left there. The
// progress recorder is shared by the whole fixture and keeps collecting until it is cleared. A
// rule has to be set before the command that fetches it.
class Updater : public test::FixtureTest {
 protected:
  void SetUp() override {
    FixtureTest::SetUp();
    // Each test its own temporary folder, so that the download folders of tests running at the same
    // time are apart.
    ::setenv("TMPDIR", h->home.c_str(), 1);
    // The hub gets this recorder as a listener, and the fixture keeps its own pointer so that
    // TearDown can name the same object when it takes it out again.
    progress = std::make_shared<test::EventRecorder>(std::vector<std::string>{"update:progress"});
    h->shell->app().core().hub.add(progress);
  }
  void TearDown() override {
    // This goes through h, so it has to come before the base class's TearDown.
    h->shell->app().core().hub.remove(progress.get());
    ::unsetenv("TMPDIR");
    FixtureTest::TearDown();
  }
  // The reply's JSON or "!" and the error.
  std::string reply(const std::string& cmd, json args = json::object()) {
    auto r = call(cmd, std::move(args));
    // No JSON text begins with "!", so an error cannot be mistaken for a result, and one string
    // comparison checks both the outcome and the text.
    return r.ok ? r.text : "!" + r.text;
  }
  void serve_document(const json& doc) { server->rule({{"path", "/dozuvoz/version.php"}, {"body", doc.dump()}}); }
  // A package body of `n` bytes at `path`; answers its digest.
  std::string serve_package(const std::string& path, size_t n, json extra = json::object()) {
    json rule = {{"path", path}, {"body_size", n}, {"filler", "zuv"}};
    // A `{}` in a table of cases makes a null json, not an empty object, and update() throws on
    // null.
    if (extra.is_object()) rule.update(extra);
    server->rule(rule);
    std::string bytes;
    while (bytes.size() < n) bytes += "zuv";
    // The loop adds three bytes at a time and may overshoot: for 100000 it stops at 100002, and
    // substr cuts the two extra bytes. The digest is that of the full n bytes, even when `extra`
    // makes the server send fewer.
    return updater::sha256_digest(bytes.substr(0, n));
  }
  json info(const std::string& path, uint64_t size, const std::string& sha) {
    return {{"version", "2.2.0-rc1"}, {"url", server->https(path)}, {"size", size}, {"sha256", sha}};
  }
  // The files in every download folder of this test's temporary folder.
  std::vector<std::string> files_in_downloads() {
    std::vector<std::string> names;
    for (const fs::path& folder : download_folders())
      for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    return names;
  }
  std::vector<fs::path> download_folders() {
    std::vector<fs::path> folders;
    for (const auto& e : fs::directory_iterator(h->home))
      if (e.path().filename().string().starts_with("zuv-rtty-update-") && e.is_directory()) folders.push_back(e.path());
    return folders;
  }
  std::shared_ptr<test::EventRecorder> progress;
};

TEST_F(Updater, CheckAnswersOnlyANewerVersion) {
  const std::string running = h->shell->app().package_version();
  // The digest is given in capitals here and expected in small letters below.
  const json files = {{"linux-x64", {{"url", server->https("/p.tar.gz")}, {"size", 123456}, {"sha256", "ABCDEF"}}}};
  serve_document({{"version", "99.0.0"}, {"files", files}, {"notes_en", "Faster"}, {"notes_it", "Più veloce"}});
  // Comparing parsed JSON leaves the order of keys out of it. The notes change from notes_en to
  // notesEn, and `current` is added from the running program.
  EXPECT_EQ(json::parse(reply("update_check")),
            (json{{"version", "99.0.0"}, {"current", running}, {"notesEn", "Faster"}, {"notesIt", "Più veloce"},
                  {"url", server->https("/p.tar.gz")}, {"size", 123456}, {"sha256", "abcdef"}}));
  EXPECT_EQ(server->control({{"op", "log"}})["log"][0]["ua"], "ZUV-RTTY/" + running + " (update check)");
  EXPECT_EQ(server->requested_paths(), std::vector<std::string>{"/dozuvoz/version.php"});
  // The same version, an older one, the running one with a suffix and the running one between
  // spaces: none counts as newer, so the answer is null and not an error.
  for (const std::string& v : std::vector<std::string>{running, "0.9", running + "-beta", " " + running + " "}) {
    serve_document({{"version", v}, {"files", files}});
    EXPECT_EQ(reply("update_check"), "null") << v;
  }
  // A newer version alone is not enough: when the entry for this system has just a plain http
  // address, the answer is an error, not null.
  serve_document({{"version", "99.0.0"}, {"files", {{"linux-x64", {{"url", server->http("/p.tar.gz")}}}}}});
  EXPECT_EQ(reply("update_check"), "!no installer for this Linux version");
}

TEST_F(Updater, CheckFailuresNameTheCause) {
  const std::string url = server->https("/dozuvoz/version.php");
  server->rule({{"path", "/dozuvoz/version.php"}, {"status", 404}});
  EXPECT_EQ(reply("update_check"), "!update check failed: " + url + ": HTTP status 404 Not Found");
  server->rule({{"path", "/dozuvoz/version.php"}, {"status", 503}, {"body", "busy"}});
  EXPECT_EQ(reply("update_check"), "!update check failed: " + url + ": HTTP status 503 Service Unavailable");
  // The body arrives with a good status but is not JSON, so the parser stops at its first
  // character.
  server->rule({{"path", "/dozuvoz/version.php"}, {"html_size", 3000}});
  EXPECT_EQ(reply("update_check"), "!bad version info: expected value at line 1 column 1");
  // A document far larger than any version document is not read to its end.
  server->rule({{"path", "/dozuvoz/version.php"}, {"body_size", 2 << 20}});
  EXPECT_EQ(reply("update_check"), "!" + url + ": response body larger than 1048576 bytes");
  // Only the test root's certificate for the right host is trusted.
  nlohmann::json s = {{"update", "https://localhost:" + std::to_string(server->self_signed_port)}};
  // The shell is already running, so the check has to pick up this address afterwards. The
  // temporary stream closes at the end of the statement, which puts the text on disk before the
  // command runs.
  std::ofstream(h->data_dir / "sites.json") << s.dump();
  // Just the beginning is compared, since details of the handshake may follow.
  EXPECT_TRUE(reply("update_check").starts_with("!update check failed: https://localhost:" +
                                                std::to_string(server->self_signed_port) +
                                                "/dozuvoz/version.php: TLS handshake failed"));
}

TEST_F(Updater, DownloadChecksLengthAndDigestBeforeWritingIntoAPrivateFolder) {
  const std::string sha = serve_package("/pkg.tar.gz", 300000);
  std::string upper = sha;
  // toupper is undefined for negative values, hence the cast to unsigned char. The capitals show
  // that the case of the given digest does not matter.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string r = reply("update_download", {{"info", info("/pkg.tar.gz", 300000, upper)}});
  ASSERT_EQ(download_folders().size(), 1u);
  // The version 2.2.0-rc1 loses its hyphen in the file name and becomes 2.2.0rc1.
  const fs::path file = download_folders()[0] / "ZUV-RTTY_2.2.0rc1_linux-x64.tar.gz";
  // A good reply is a JSON string, quotes included, so the path is dumped before comparing.
  ASSERT_EQ(r, json(file.string()).dump());
  EXPECT_EQ(updater::sha256_digest(bytes_of(file)), sha);
  struct stat st {};
  // lstat looks at the name itself; stat would report the rights of a link's target.
  ASSERT_EQ(lstat(file.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(server->control({{"op", "log"}})["log"][0]["accept_encoding"], "");  // the bytes as they are

  // One event per more than 64 KiB and one at the end; the last says done = total.
  const auto events = progress->payloads("update:progress");
  ASSERT_GE(events.size(), 2u);
  uint64_t last = 0;
  for (const auto& e : events) {
    EXPECT_EQ(e["total"], 300000);
    const uint64_t done = e["done"];
    // Four steps of at least 65537 bytes make 262148 and a fifth would pass 300000, so the closing
    // event is the one that may come after a shorter step.
    EXPECT_TRUE(done - last > 65536 || done == 300000) << done;
    last = done;
  }
  EXPECT_EQ(events.back(), (json{{"done", 300000}, {"total", 300000}}));
}

TEST_F(Updater, DownloadWithoutAnyLengthSendsTotalZero) {
  // Chunked transfer sends no Content-Length, and the size in the info below is 0, so neither
  // source gives a total.
  const std::string sha = serve_package("/pkg.tar.gz", 200000, {{"chunked", true}, {"chunk", 4096}});
  auto i = info("/pkg.tar.gz", 0, sha);
  const std::string r = reply("update_download", {{"info", i}});
  ASSERT_FALSE(r.starts_with("!")) << r;
  const auto events = progress->payloads("update:progress");
  ASSERT_FALSE(events.empty());
  for (const auto& e : events) EXPECT_EQ(e["total"], 0);
  // Progress is still reported on the way: the first event comes after more than 64 KiB, well
  // before the 200000 bytes are through.
  EXPECT_GT(events.front()["done"].get<uint64_t>(), 65536u);
}

TEST_F(Updater, RefusedDownloadsWriteNothing) {
  const std::string url = server->https("/pkg.tar.gz");
  struct Case {
    // `served` is the length of the body set up on the server and `size` is what the info claims.
    // The first case differs by one byte; in the second both agree on 99999, and the package is
    // still refused as too small.
    size_t served;
    json extra;
    uint64_t size;
    std::string sha;  // "good": the served bytes' digest
    std::string error;
  } cases[] = {
      {499999, {}, 500000, "good", "download incomplete (499999 of 500000 bytes)"},
      {99999, {}, 99999, "good", "download too small: not an installer"},
      {100000, {}, 100000, "", "downloaded file is damaged (SHA-256 mismatch)"},
      {100000, {}, 0, "good ", "downloaded file is damaged (SHA-256 mismatch)"},
      {100000, {}, 100000, "0000000000000000000000000000000000000000000000000000000000000000",
       "downloaded file is damaged (SHA-256 mismatch)"},
      {300000, {{"truncate", 150000}}, 300000, "good",
       "download failed: " + url + ": connection closed before the end of the body"},
      {300000, {{"status", 404}}, 300000, "good", "download failed: " + url + ": HTTP status 404 Not Found"},
  };
  for (const auto& c : cases) {
    // The recorder keeps events from one case to the next; without this the check for no events in
    // the 404 case would see those of earlier downloads.
    progress->clear();
    const std::string good = serve_package("/pkg.tar.gz", c.served, c.extra);
    // Whatever follows "good" is put after the real digest: "good " gives the digest and a space,
    // which must not match.
    const std::string sha = c.sha.starts_with("good") ? good + c.sha.substr(4) : c.sha;
    EXPECT_EQ(reply("update_download", {{"info", info("/pkg.tar.gz", c.size, sha)}}), "!" + c.error) << c.served;
    // This looks at files; an empty download folder left behind would pass.
    EXPECT_TRUE(files_in_downloads().empty()) << c.error;
    // A 404 fails on its status, before a body counts as progress. The other cases may have sent
    // events before they were refused.
    if (c.extra.contains("status")) {
      EXPECT_TRUE(progress->payloads("update:progress").empty());
    }
  }
  // 100000 bytes are enough.
  const std::string sha = serve_package("/pkg.tar.gz", 100000);
  // The info may also come as an array, read by position: version, address, size, digest.
  EXPECT_FALSE(reply("update_download", {{"info", json::array({"2.2.0", url, 100000, sha})}}).starts_with("!"));
  // One name in total also shows that the refused downloads above left nothing behind.
  EXPECT_EQ(files_in_downloads(), std::vector<std::string>{"ZUV-RTTY_2.2.0_linux-x64.tar.gz"});
}

// Two windows downloading one version at once: the downloads run one after the other (each holds
// the whole package), and both get the whole package at the same path.
TEST_F(Updater, TwoWindowsDownloadingOneVersionAtOnceBothGetTheWholePackage) {
  // Sent slowly in pieces of 16384 bytes, ten for 150000, the first transfer gives the second
  // command time to arrive while it runs.
  const std::string sha = serve_package("/pkg.tar.gz", 150000, {{"drip", 0.02}, {"chunk", 16384}});
  const json args = {{"info", info("/pkg.tar.gz", 150000, sha)}};
  server->clear_log();
  std::string other;
  // The thread writes `other` by reference, so it may be read after join() and not before.
  std::thread second([&] { other = reply("update_download", args); });
  const std::string first = reply("update_download", args);
  second.join();
  ASSERT_EQ(download_folders().size(), 1u);
  const fs::path file = download_folders()[0] / "ZUV-RTTY_2.2.0rc1_linux-x64.tar.gz";
  EXPECT_EQ(first, json(file.string()).dump());
  EXPECT_EQ(other, first);
  EXPECT_EQ(updater::sha256_digest(bytes_of(file)), sha);
  EXPECT_EQ(files_in_downloads(), std::vector<std::string>{file.filename().string()});
  // Two requests show that the second window fetched the package itself instead of being handed
  // the first one's file.
  EXPECT_EQ(server->requested_paths().size(), 2u);
  // One request in flight at most is the proof that the downloads did not overlap.
  EXPECT_EQ(server->max_in_flight(), 1);
}

// Another local user may put anything under any fixed name in the shared temporary folder: a folder
// of theirs, a link, a file. None of them is used, and none of them keeps the package from coming.
TEST_F(Updater, NamesPlantedInTheTemporaryFolderNeitherBlockNorCatchADownload) {
  const std::string uid = std::to_string(::geteuid());
  fs::create_directories(h->home / "theirs");
  // The link carries the prefix and this user's own id, the name easiest to foresee. A download
  // that followed it would land in "theirs".
  fs::create_symlink(h->home / "theirs", h->home / ("zuv-rtty-update-" + uid));
  std::ofstream(h->home / "zuv-rtty-update-0") << "planted";
  fs::create_directories(h->home / "zuv-rtty-update");
  fs::permissions(h->home / "zuv-rtty-update", fs::perms(0777));
  const std::string sha = serve_package("/pkg.tar.gz", 150000);
  const std::string r = reply("update_download", {{"info", info("/pkg.tar.gz", 150000, sha)}});
  ASSERT_FALSE(r.starts_with("!")) << r;
  // The path comes from the reply and not from download_folders(), which would also count the
  // planted link and the planted folder.
  const fs::path file = json::parse(r).get<std::string>();
  EXPECT_EQ(updater::sha256_digest(bytes_of(file)), sha);
  EXPECT_TRUE(fs::is_empty(h->home / "theirs"));
  EXPECT_TRUE(fs::is_empty(h->home / "zuv-rtty-update"));
  struct stat st {};
  ASSERT_EQ(lstat(file.parent_path().c_str(), &st), 0);
  // With lstat a link would fail here, so the package lies in a real folder with rights for its
  // owner alone.
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(Updater, PlainHttpAndABadArgumentAreRefusedBeforeAnyRequest) {
  server->clear_log();
  const std::string plain = server->http("/pkg.tar.gz");
  // Size and digest are missing as well, yet the complaint is about the address: the info is
  // accepted without them, but not without `url`, as the next case shows.
  EXPECT_EQ(reply("update_download", {{"info", {{"version", "2.2.0"}, {"url", plain}}}}),
            "!download failed: " + plain + ": not an https address");
  EXPECT_EQ(reply("update_download", {{"info", {{"version", "2.2.0"}}}}),
            "!invalid args `info` for command `update_download`: missing field `url`");
  EXPECT_EQ(reply("update_download", {{"info", json::array({"2.2.0", plain})}}),
            "!download failed: " + plain + ": not an https address");
  EXPECT_TRUE(server->requested_paths().empty());
}

TEST_F(Updater, InstallTakesOnlyTheCheckedPackageUnchanged) {
  fs::create_directories(h->home / "elsewhere");
  // The name has the form of a real package, so the name cannot be what gets it refused.
  const fs::path stray = h->home / "elsewhere" / "ZUV-RTTY_2.2.0_linux-x64.tar.gz";
  std::ofstream(stray) << "not downloaded";
  EXPECT_EQ(reply("update_install", {{"path", (h->home / "missing.tar.gz").string()}}), "!installer not found");
  EXPECT_EQ(reply("update_install", {{"path", (h->home / "elsewhere").string()}}), "!installer not found");
  EXPECT_EQ(reply("update_install", {{"path", stray.string() + ".TAR.GZ"}}), "!installer not found");
  // The file exists and is a regular one; it is refused because no download in this program
  // checked it.
  EXPECT_EQ(reply("update_install", {{"path", stray.string()}}),
            "!installer not verified by this program: download it again");

  const std::string sha = serve_package("/pkg.tar.gz", 150000);
  const std::string path = json::parse(reply("update_download", {{"info", info("/pkg.tar.gz", 150000, sha)}}));
  const fs::path downloads = fs::path(path).parent_path();
  // Checked and unchanged, but this test is no program installed from a package: nothing happens.
  const std::string refused = reply("update_install", {{"path", path}});
  EXPECT_TRUE(refused.starts_with("!cannot update this copy: ")) << refused;
  // The folder opened to others.
  fs::permissions(downloads, fs::perms(0755));
  EXPECT_EQ(reply("update_install", {{"path", path}}), "!could not start the installer: " + downloads.string() + " is not private");
  // Without the old rights the next call would fail on the folder again and not reach the digest.
  fs::permissions(downloads, fs::perms(0700));
  // Changed on disk after the check.
  { std::fstream(path, std::ios::in | std::ios::out | std::ios::binary).put('Z'); }
  // The first byte went from 'z' to 'Z' and the length stayed 150000, so the digest is what gives
  // the change away.
  EXPECT_EQ(reply("update_install", {{"path", path}}), "!installer changed after it was checked (SHA-256 mismatch)");
  // Replaced by a link to another file.
  fs::remove(path);
  // The link's target is an existing file, so "not found" shows that links are not followed.
  fs::create_symlink(stray, path);
  EXPECT_EQ(reply("update_install", {{"path", path}}), "!installer not found");
}

TEST_F(Updater, TheUpdatePageOpensInTheBrowser) {
  // The system's opener, as a stand-in that writes down what it was asked to open.
  const fs::path opened = h->home / "opened.txt";
  fs::create_directories(h->home / "bin");
  std::ofstream(h->home / "bin" / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << opened.string() << "'\n";
  fs::permissions(h->home / "bin" / "xdg-open", fs::perms::owner_all);
  // Copied into a string, because setenv may invalidate the pointer that getenv returned.
  const std::string path = std::getenv("PATH");
  ::setenv("PATH", ((h->home / "bin").string() + ":" + path).c_str(), 1);
  EXPECT_EQ(reply("update_open_page"), "null");
  ::setenv("PATH", path.c_str(), 1);
  // The opener runs as a process of its own, so the test waits for its file, up to 250 times 20
  // ms, or 5 seconds.
  for (int i = 0; i < 250 && !fs::exists(opened); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The shell creates the file before printf writes into it, so its existence does not yet mean
  // that the line is there.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The whole content is compared: a second call or an additional argument would show up.
  EXPECT_EQ(bytes_of(opened), server->https("/dozuvoz/") + "\n");
}

}  // namespace
}  // namespace zuv
