// The whole update with real processes: the program installed from its package at version X (a
// temporary folder, a temporary HOME) checks the fixture's HTTPS site, finds X+1, downloads and
// installs it, ends, and X+1 comes up in its place and shows what's new once. And the ways it can
// fail while the old program keeps working.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "../fixture_http/http_fixture.h"
#include "../shell/ws_client.h"
#include "tar_builder.h"
#include "test_files.h"
#include "updater/sha256.h"

extern char** environ;

namespace zuv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

using test::put;
using test::slurp;

// A bridge connection that sends commands and keeps the events it sees.
struct Window {
  test::WsClient ws;
  std::vector<json> events;
  long long next_id = 1;

  bool open(uint16_t port, const std::string& token) { return ws.connect_as(port, "main", token) == 101; }
  json request(json message, std::chrono::seconds timeout = 60s) {
    const long long id = next_id++;
    message["id"] = id;
    ws.send_text(message.dump());
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      auto text = ws.read_text(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()));
      if (!text) break;
      json frame = json::parse(*text);
      if (frame["op"] == "event") events.push_back(frame);
      if (frame["op"] == "reply" && frame["id"] == id) return frame;
    }
    return json{{"err", "<no answer>"}};
  }
  json invoke(const std::string& cmd, json args = json::object()) {
    return request({{"op", "invoke"}, {"cmd", cmd}, {"args", args}});
  }
  // The same command twice in a row, as a double click sends it: the replies in the order sent.
  std::pair<json, json> invoke_twice(const std::string& cmd, json args) {
    const long long a = next_id++, b = next_id++;
    ws.send_text(json{{"op", "invoke"}, {"id", a}, {"cmd", cmd}, {"args", args}}.dump());
    ws.send_text(json{{"op", "invoke"}, {"id", b}, {"cmd", cmd}, {"args", args}}.dump());
    json first = {{"err", "<no answer>"}}, second = first;
    for (int got = 0; got < 2;) {
      auto text = ws.read_text(30s);
      if (!text) break;
      json frame = json::parse(*text);
      if (frame["op"] != "reply") continue;
      (frame["id"] == a ? first : second) = frame;
      ++got;
    }
    return {first, second};
  }
};

// A package whose one file is `bytes` zero bytes long (and nothing else), compressed as it
// is made, so the test never holds it unpacked.
std::string gzip_package_of_zeros(size_t bytes) {
  std::string header = test::tar_of({{"zuv-rtty/zeros.bin", ""}});
  header.resize(512);
  std::snprintf(header.data() + 124, 12, "%011zo", bytes);
  std::memset(header.data() + 148, ' ', 8);
  unsigned sum = 0;
  for (unsigned char c : header) sum += c;
  std::snprintf(header.data() + 148, 8, "%06o", sum);
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  std::string out, chunk(1 << 16, '\0');
  const std::string zeros(1 << 20, '\0');
  auto feed = [&](const char* data, size_t n, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.avail_in = static_cast<uInt>(n);
    do {
      z.next_out = reinterpret_cast<Bytef*>(chunk.data());
      z.avail_out = static_cast<uInt>(chunk.size());
      deflate(&z, flush);
      out.append(chunk.data(), chunk.size() - z.avail_out);
    } while (z.avail_out == 0);
  };
  feed(header.data(), header.size(), Z_NO_FLUSH);
  for (size_t left = (bytes + 511) / 512 * 512 + 1024; left > 0;) {  // the file, its padding, the end blocks
    const size_t n = std::min(left, zeros.size());
    feed(zeros.data(), n, Z_NO_FLUSH);
    left -= n;
  }
  feed(nullptr, 0, Z_FINISH);
  deflateEnd(&z);
  return out;
}

class UpdateRound : public ::testing::Test {
 protected:
  static inline test::HttpFixture* server = nullptr;
  static void SetUpTestSuite() {
    // Programs that lose their parent come to this process, so it can wait for every one it caused.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    server = new test::HttpFixture();
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }

  void SetUp() override {
    server->reset();
    std::string tmpl = (fs::temp_directory_path() / "zuv-round-XXXXXX").string();
    root = mkdtemp(tmpl.data());
    opt = root / "opt";
    program = opt / "zuv-rtty";
    fs::create_directories(opt);
    fs::create_directories(root / "tmp");
    // The package unpacked as a user installs it.
    ASSERT_EQ(std::system(("tar -xzf '" + std::string(ZUV_TEST_PACKAGE_NOW) + "' -C '" + opt.string() + "'").c_str()), 0);
    ASSERT_TRUE(fs::exists(program / "zuv-rtty"));
    // The system's opener, as a stand-in that writes down what it was asked to open.
    put(root / "bin" / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + (root / "opened.txt").string() + "'\n");
    fs::permissions(root / "bin" / "xdg-open", fs::perms::owner_all);
    // Every site at the fixture: the program fetches its reference lists at start too.
    const json sites = {{"scp", server->https()},     {"lotw", server->https()},     {"lotwMirror", server->http()},
                        {"clublog", server->https()}, {"patterns", server->https()}, {"cty", server->https()},
                        {"callHistory", server->https("/dozuvoz/")}, {"update", server->https()}};
    put(root / "home" / "data" / "zuv-rtty" / "sites.json", sites.dump());
  }

  void TearDown() override {
    // Every program this test started, directly or through an update, ends here.
    for (pid_t pid : running_programs()) ::kill(pid, SIGKILL);
    for (int i = 0; i < 500; ++i) {
      int status;
      if (::waitpid(-1, &status, WNOHANG) <= 0 && running_programs().empty()) break;
      std::this_thread::sleep_for(10ms);
    }
    if (out_fd >= 0) ::close(out_fd);
    fs::remove_all(root);
  }

  static pid_t parent_of(pid_t p) {
    const std::string stat = slurp("/proc/" + std::to_string(p) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(stat.substr(close + 2));
    char state;
    pid_t parent = -1;
    rest >> state >> parent;
    return parent;
  }

  // Processes whose program lies under this test's folder.
  std::vector<pid_t> running_programs() {
    std::vector<pid_t> pids;
    for (const auto& e : fs::directory_iterator("/proc")) {
      const std::string name = e.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code ec;
      const fs::path exe = fs::read_symlink(e.path() / "exe", ec);
      if (!ec && exe.string().starts_with(root.string() + "/")) pids.push_back(std::stoi(name));
    }
    return pids;
  }

  // Starts the installed program headless on a free port; its output stays readable in out_fd.
  void start() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      static const char* dropped[] = {"HOME=", "XDG_", "DISPLAY=", "PATH=", "TMPDIR=", "SPDLOG_LEVEL=", "SSL_CERT_FILE="};
      if (std::none_of(std::begin(dropped), std::end(dropped), [&](const char* d) { return v.starts_with(d); }))
        env.push_back(v);
    }
    env.push_back("HOME=" + (root / "home").string());
    env.push_back("XDG_DATA_HOME=" + (root / "home" / "data").string());
    env.push_back("PATH=" + (root / "bin").string() + ":" + std::getenv("PATH"));
    env.push_back("TMPDIR=" + (root / "tmp").string());
    env.push_back("SPDLOG_LEVEL=info");
    env.push_back("SSL_CERT_FILE=" + server->ca_file);
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string exe = (program / "zuv-rtty").string(), a1 = "--headless", a2 = "--port", a3 = "0";
    char* argv[] = {exe.data(), a1.data(), a2.data(), a3.data(), nullptr};
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    const std::string err = (root / "stderr.txt").string();
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    if (out_fd >= 0) ::close(out_fd);
    out_fd = out[0];
    ASSERT_TRUE(next_page_address());
  }

  // The next line on the program's output must be a page address; its port and token are kept.
  bool next_page_address(std::chrono::seconds timeout = 60s) {
    std::string line;
    const auto end = std::chrono::steady_clock::now() + timeout;
    char c;
    while (line.find('\n') == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd p{out_fd, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      if (::read(out_fd, &c, 1) != 1) return false;
      line.push_back(c);
    }
    std::smatch m;
    static const std::regex re(R"(^http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64})\n$)");
    if (!std::regex_match(line, m, re)) return false;
    port = static_cast<uint16_t>(std::stoi(m[1]));
    token = m[2];
    return true;
  }

  // The exit code of the program started last (it is this process's child).
  int wait_for_exit(std::chrono::seconds timeout = 30s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      std::this_thread::sleep_for(20ms);
    }
    return -2;
  }

  std::string running_version() {
    Window w;
    if (!w.open(port, token)) return "<no connection>";
    json r = w.request({{"op", "info"}});
    return r.contains("ok") ? r["ok"]["version"].get<std::string>() : r.dump();
  }

  // Offers `version` at the fixture with these package bytes.
  json offer(const std::string& version, const std::string& package_file) {
    server->control({{"op", "put_file"}, {"path", "/files/pkg.tar.gz"}, {"file", package_file}});
    const std::string bytes = slurp(package_file);
    const json info = {{"url", server->https("/files/pkg.tar.gz")}, {"size", bytes.size()},
                       {"sha256", updater::sha256_digest(bytes)}};
    server->rule({{"path", "/dozuvoz/version.php"},
                  {"body", json{{"version", version}, {"notes_en", "Better"}, {"files", {{"linux-x64", info}}}}.dump()}});
    return info;
  }

  // update_check, update_download and update_install, as the update dialog sends them.
  json check_download_install(Window& w, const std::string& version) {
    EXPECT_TRUE(w.request({{"op", "listen"}, {"event", "update:progress"}}).contains("ok"));
    json check = w.invoke("update_check");
    EXPECT_TRUE(check.contains("ok")) << check.dump();
    if (!check.contains("ok") || !check["ok"].is_object()) return check;
    EXPECT_EQ(check["ok"]["version"], version);
    json download = w.invoke("update_download", {{"info",
                                                  {{"version", check["ok"]["version"]},
                                                   {"url", check["ok"]["url"]},
                                                   {"size", check["ok"]["size"]},
                                                   {"sha256", check["ok"]["sha256"]}}}});
    EXPECT_TRUE(download.contains("ok")) << download.dump();
    if (!download.contains("ok")) return download;
    EXPECT_FALSE(w.events.empty());
    EXPECT_EQ(w.events.back()["payload"]["done"], w.events.back()["payload"]["total"]);
    // A double click: the two requests run side by side; one installs, the other finds it done.
    auto [install, again] = w.invoke_twice("update_install", {{"path", download["ok"]}});
    if (again.contains("ok")) std::swap(install, again);
    if (install.contains("ok")) EXPECT_EQ(again["err"], "the update is installed; ZUV-RTTY is restarting");
    return install;
  }

  // The version line of the PACKAGE in a folder.
  static std::string package_line(const fs::path& folder) {
    const std::string text = slurp(folder / "PACKAGE");
    return text.substr(0, text.find('\n') + 1);
  }

  size_t times_opened() {
    const std::string opened = slurp(root / "opened.txt");
    return static_cast<size_t>(std::count(opened.begin(), opened.end(), '\n'));
  }

  fs::path root, opt, program;
  pid_t pid = -1;
  int out_fd = -1;
  uint16_t port = 0;
  std::string token;
};

TEST_F(UpdateRound, XFindsXPlusOneInstallsItAndRestartsAsXPlusOne) {
  offer(ZUV_TEST_VERSION_NEXT, ZUV_TEST_PACKAGE_NEXT);
  start();
  EXPECT_EQ(running_version(), ZUV_TEST_VERSION_NOW);
  Window w;
  ASSERT_TRUE(w.open(port, token));
  const json installed = check_download_install(w, ZUV_TEST_VERSION_NEXT);
  ASSERT_TRUE(installed.contains("ok") && installed["ok"].is_null()) << installed.dump();

  // X ends by itself with exit code 0, and X+1 comes up in its place on the same output.
  EXPECT_EQ(wait_for_exit(), 0);
  ASSERT_TRUE(next_page_address()) << slurp(root / "stderr.txt");
  EXPECT_EQ(running_version(), ZUV_TEST_VERSION_NEXT);
  EXPECT_EQ(package_line(program), "ZUV-RTTY " ZUV_TEST_VERSION_NEXT " linux-x64\n");
  EXPECT_EQ(package_line(opt / ".zuv-rtty.previous"), "ZUV-RTTY " ZUV_TEST_VERSION_NOW " linux-x64\n");
  // The restarter confirms the new version once it has said it is up, a moment after its address.
  for (int i = 0; i < 500 && fs::exists(opt / ".zuv-rtty.unconfirmed"); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(fs::exists(opt / ".zuv-rtty.unconfirmed"));
  EXPECT_EQ(slurp(root / "home" / "data" / "zuv-rtty" / "last_version.txt"), ZUV_TEST_VERSION_NEXT);
  const std::string log = slurp(root / "stderr.txt");
  EXPECT_NE(log.find("update: installer downloaded path=" + (root / "tmp").string() + "/zuv-rtty-update-"),
            std::string::npos);
  EXPECT_NE(log.find("update: new version, showing what's new from=" ZUV_TEST_VERSION_NOW " to=" ZUV_TEST_VERSION_NEXT),
            std::string::npos) << log;

  // What's new opened once, from the new program's own resources.
  for (int i = 0; i < 200 && times_opened() == 0; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(slurp(root / "opened.txt"), (program / "resources" / "WHATS-NEW.txt").string() + "\n");

  // X+1 offers nothing newer to itself; started again, it shows nothing.
  Window again;
  ASSERT_TRUE(again.open(port, token));
  EXPECT_EQ(again.invoke("update_check")["ok"], nullptr);
  for (pid_t p : running_programs()) ::kill(p, SIGTERM);
  for (int i = 0; i < 500 && !running_programs().empty(); ++i) {
    int status;
    ::waitpid(-1, &status, WNOHANG);
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(running_programs().empty());
  start();
  EXPECT_EQ(running_version(), ZUV_TEST_VERSION_NEXT);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(times_opened(), 1u);
}

// Installing reads, checks and unpacks the whole package: the windows' commands are answered
// meanwhile, not after it.
TEST_F(UpdateRound, CommandsAreAnsweredWhileAPackageIsUnpacked) {
  start();
  Window w;
  ASSERT_TRUE(w.open(port, token));
  put(root / "zeros.tar.gz", gzip_package_of_zeros(size_t{128} << 20));
  offer("99.0.0", (root / "zeros.tar.gz").string());
  json check = w.invoke("update_check");
  ASSERT_TRUE(check.contains("ok") && check["ok"].is_object()) << check.dump();
  json download = w.invoke("update_download", {{"info",
                                                {{"version", check["ok"]["version"]},
                                                 {"url", check["ok"]["url"]},
                                                 {"size", check["ok"]["size"]},
                                                 {"sha256", check["ok"]["sha256"]}}}});
  ASSERT_TRUE(download.contains("ok")) << download.dump();

  const long long install = w.next_id++, status = w.next_id++;
  w.ws.send_text(json{{"op", "invoke"}, {"id", install}, {"cmd", "update_install"}, {"args", {{"path", download["ok"]}}}}.dump());
  w.ws.send_text(json{{"op", "invoke"}, {"id", status}, {"cmd", "cluster_status"}, {"args", json::object()}}.dump());
  std::vector<json> replies;
  while (replies.size() < 2) {
    auto text = w.ws.read_text(60s);
    ASSERT_TRUE(text) << "no reply";
    json frame = json::parse(*text);
    if (frame["op"] == "reply") replies.push_back(frame);
  }
  EXPECT_EQ(replies[0]["id"], status);
  EXPECT_EQ(replies[1]["id"], install);
  EXPECT_EQ(replies[1]["err"], "installer is not a ZUV-RTTY package: no PACKAGE in the package");
  EXPECT_EQ(package_line(program), "ZUV-RTTY " ZUV_TEST_VERSION_NOW " linux-x64\n");
}

TEST_F(UpdateRound, AFailedInstallLeavesTheOldProgramWorkingAndSaysWhy) {
  start();
  Window w;
  ASSERT_TRUE(w.open(port, token));

  // A folder that cannot be updated is refused before the package is even read.
  put(root / "junk.tar.gz", std::string(200000, 'j'));
  offer("99.0.0", (root / "junk.tar.gz").string());
  put(program / "notes.txt", "mine");
  json r = check_download_install(w, "99.0.0");
  EXPECT_EQ(r["err"], "cannot update this copy: " + program.string() +
                          " holds notes.txt, which is not part of ZUV-RTTY (an update replaces the whole folder: unpack "
                          "the package into a folder of its own)");
  fs::remove(program / "notes.txt");

  // Checked bytes that are no package: refused before anything changes.
  r = check_download_install(w, "99.0.0");
  EXPECT_EQ(r["err"], "installer is not a ZUV-RTTY package: gzip: incorrect header check");
  EXPECT_EQ(w.invoke("scp_status")["ok"].is_object(), true);  // still answering
  EXPECT_EQ(package_line(program), "ZUV-RTTY " ZUV_TEST_VERSION_NOW " linux-x64\n");

  // A package whose program cannot start: once the old one has ended, the previous version goes
  // back into place and starts again.
  std::mt19937 noise(7);  // does not compress: the package stays above the least size
  std::string filler(300000, '\0');
  for (char& c : filler) c = static_cast<char>(noise());
  put(root / "broken.tar.gz", test::gzip_of(test::tar_of(test::package_entries("no program\n" + filler))));
  offer("99.0.0", (root / "broken.tar.gz").string());
  r = check_download_install(w, "99.0.0");
  ASSERT_EQ(r["ok"], nullptr) << r.dump();
  EXPECT_EQ(wait_for_exit(), 0);
  ASSERT_TRUE(next_page_address()) << slurp(root / "stderr.txt");
  EXPECT_EQ(running_version(), ZUV_TEST_VERSION_NOW);
  EXPECT_EQ(package_line(program), "ZUV-RTTY " ZUV_TEST_VERSION_NOW " linux-x64\n");
  EXPECT_NE(slurp(root / "stderr.txt").find("zuv-rtty: the new version did not start; putting the previous version back"),
            std::string::npos);
  EXPECT_EQ(times_opened(), 0u);
}

// The restarter killed at once, while the old version still runs: nothing starts by itself, and the
// next start by hand tries the new version, which comes up and is kept.
TEST_F(UpdateRound, AnUpdateWhoseRestarterWasKilledIsFinishedByTheNextStart) {
  offer(ZUV_TEST_VERSION_NEXT, ZUV_TEST_PACKAGE_NEXT);
  start();
  Window w;
  ASSERT_TRUE(w.open(port, token));
  const json installed = check_download_install(w, ZUV_TEST_VERSION_NEXT);
  ASSERT_TRUE(installed.contains("ok")) << installed.dump();
  std::vector<pid_t> restarters;
  for (pid_t p : running_programs())
    if (p != pid && parent_of(p) == pid) restarters.push_back(p);
  ASSERT_EQ(restarters.size(), 1u);
  ASSERT_EQ(::kill(restarters[0], SIGKILL), 0);
  EXPECT_EQ(wait_for_exit(), 0);
  for (int i = 0; i < 500 && !running_programs().empty(); ++i) {
    int status;
    ::waitpid(-1, &status, WNOHANG);
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(running_programs().empty());
  EXPECT_TRUE(fs::exists(opt / ".zuv-rtty.unconfirmed"));

  start();  // the program started by hand tries the new version, which prints its address
  EXPECT_EQ(running_version(), ZUV_TEST_VERSION_NEXT);
  EXPECT_EQ(wait_for_exit(), 0);  // the process started by hand leaves the new version running
  EXPECT_FALSE(fs::exists(opt / ".zuv-rtty.unconfirmed"));
  EXPECT_EQ(package_line(program), "ZUV-RTTY " ZUV_TEST_VERSION_NEXT " linux-x64\n");
  EXPECT_EQ(running_version(), ZUV_TEST_VERSION_NEXT);
  // What's new, once, as after any change of version.
  for (int i = 0; i < 500 && times_opened() == 0; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(slurp(root / "opened.txt"), (program / "resources" / "WHATS-NEW.txt").string() + "\n");
}

// A new version that starts and ends at once (a missing library, a crash at start) has not come
// up: the previous version goes back into place and starts again.
TEST_F(UpdateRound, ANewVersionThatEndsAtOnceIsTakenBackAndTheOldOneStarts) {
  start();
  Window w;
  ASSERT_TRUE(w.open(port, token));
  std::mt19937 noise(11);  // does not compress: the package stays above the least size
  std::string filler(300000, '\0');
  for (char& c : filler) c = static_cast<char>(noise());
  put(root / "ends.tar.gz", test::gzip_of(test::tar_of(
                                test::package_entries("#!/bin/sh\nexit 1\n", {{"zuv-rtty/resources/filler.bin", filler}}))));
  offer("99.0.0", (root / "ends.tar.gz").string());
  json r = check_download_install(w, "99.0.0");
  ASSERT_TRUE(r.contains("ok")) << r.dump();
  EXPECT_EQ(wait_for_exit(), 0);
  ASSERT_TRUE(next_page_address()) << slurp(root / "stderr.txt");
  EXPECT_EQ(running_version(), ZUV_TEST_VERSION_NOW);
  EXPECT_EQ(package_line(program), "ZUV-RTTY " ZUV_TEST_VERSION_NOW " linux-x64\n");
  EXPECT_EQ(package_line(opt / ".zuv-rtty.previous"), "ZUV-RTTY 9.9.9 linux-x64\n");
  EXPECT_NE(slurp(root / "stderr.txt").find("zuv-rtty: the new version did not start; putting the previous version back"),
            std::string::npos);
}

}  // namespace
}  // namespace zuv
