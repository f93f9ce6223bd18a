// The interface-only commands against real files, a real font set and a stand-in file manager.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../common/temp_dir.h"
#include "files/folders.h"
#include "files/text_files.h"
#include "test_shell_fixture.h"

namespace zuv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::TestShell;

using test::TempDir;

void write_bytes(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(TextFiles, ReadRefusesWindows1252AndKeepsTheByteOrderMark) {
  TestShell shell;
  TempDir dir;
  const std::string cp1252 = (dir.path / "macros.txt").string();
  write_bytes(cp1252, "CQ TEST de I2\xC8\xE0 caf\xE9\n");
  auto r = shell.call("read_file_text", {{"path", cp1252}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "read " + cp1252 + ": stream did not contain valid UTF-8");

  const std::string bom = (dir.path / "bom.txt").string();
  write_bytes(bom, "\xEF\xBB\xBF" "caff\xC3\xA8\n");
  r = shell.call("read_file_text", {{"path", bom}});
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(json::parse(r.text), "\xEF\xBB\xBF" "caff\xC3\xA8\n");

  const std::string missing = (dir.path / "none.txt").string();
  EXPECT_EQ(shell.call("read_file_text", {{"path", missing}}).text,
            "read " + missing + ": No such file or directory");
}

TEST(TextFiles, SaveReplacesAndNeedsAnExistingFolder) {
  TestShell shell;
  TempDir dir;
  const std::string into_missing = (dir.path / "no-such-folder" / "set.json").string();
  auto r = shell.call("save_file_text", {{"path", into_missing}, {"content", "x"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "write " + into_missing + ": No such file or directory");
  EXPECT_FALSE(fs::exists(dir.path / "no-such-folder"));

  const std::string file = (dir.path / "set.json").string();
  write_bytes(file, "a much longer old content");
  r = shell.call("save_file_text", {{"path", file}, {"content", "[\"F1\",\"\u00e8\"]"}});
  EXPECT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text, "null");
  EXPECT_EQ(read_all(file), "[\"F1\",\"\u00e8\"]");
  EXPECT_EQ(json::parse(shell.call("read_file_text", {{"path", file}}).text), "[\"F1\",\"\u00e8\"]");

  EXPECT_EQ(shell.call("save_file_text", {{"path", file}}).text,
            "invalid args `content` for command `save_file_text`: command save_file_text missing required key content");
}

// An export too long for one message comes in parts, in order: the first replaces the file, the
// others are added to it; a part that continues nothing is refused.
TEST(TextFiles, SaveInParts) {
  TestShell shell;
  TempDir dir;
  const std::string file = (dir.path / "big.adi").string();
  write_bytes(file, "a much longer old content than the new one");
  auto part = [&](const std::string& content, json flags) {
    json args = {{"path", file}, {"content", content}};
    args.update(flags);
    return shell.call("save_file_text", args);
  };
  const std::string missing = "write " + file + ": the earlier parts of this file are missing";

  EXPECT_EQ(part("x", {{"continued", true}}).text, missing);
  EXPECT_EQ(read_all(file), "a much longer old content than the new one");

  ASSERT_TRUE(part("<EOH>\n", {{"more", true}}).ok);
  ASSERT_TRUE(part("<CALL:4>K1AB <EOR>\n", {{"continued", true}, {"more", true}}).ok);
  auto r = part("<CALL:4>K2CD <EOR>\n", {{"continued", true}});
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text, "null");
  EXPECT_EQ(read_all(file), "<EOH>\n<CALL:4>K1AB <EOR>\n<CALL:4>K2CD <EOR>\n");
  EXPECT_EQ(part("late", {{"continued", true}}).text, missing);

  // A new first part starts the file again; a whole file ends the one in parts.
  ASSERT_TRUE(part("first try", {{"more", true}}).ok);
  ASSERT_TRUE(part("second try", {{"more", true}}).ok);
  ASSERT_TRUE(part(", end", {{"continued", true}}).ok);
  EXPECT_EQ(read_all(file), "second try, end");
  ASSERT_TRUE(part("begun", {{"more", true}}).ok);
  ASSERT_TRUE(part("whole", json::object()).ok);
  EXPECT_EQ(part("x", {{"continued", true}}).text, missing);
  EXPECT_EQ(read_all(file), "whole");

  // Files begun and never finished: beyond the few kept, the one left longest is given up.
  auto named = [&](size_t i) { return (dir.path / ("left " + std::to_string(i) + ".adi")).string(); };
  for (size_t i = 0; i <= files::kMaxFilesInParts; ++i)
    ASSERT_TRUE(shell.call("save_file_text", {{"path", named(i)}, {"content", "a"}, {"more", true}}).ok);
  EXPECT_EQ(shell.call("save_file_text", {{"path", named(0)}, {"content", "b"}, {"continued", true}}).text,
            "write " + named(0) + ": the earlier parts of this file are missing");
  for (size_t i = 1; i <= files::kMaxFilesInParts; ++i)
    EXPECT_TRUE(shell.call("save_file_text", {{"path", named(i)}, {"content", "b"}, {"continued", true}}).ok) << i;

  EXPECT_EQ(part("x", {{"continued", 1}}).text,
            "invalid args `continued` for command `save_file_text`: invalid type: integer `1`, expected a boolean");
}

// Paths from the page name exactly one regular file: a NUL would cut the path short, and a FIFO
// or a device would hold a thread of the blocking pool for ever.
TEST(TextFiles, PathsWithANulAndFilesThatAreNotRegularAreRefused) {
  TestShell shell;
  TempDir dir;
  write_bytes(dir.path / "a.txt", "the wrong file");
  const std::string cut = (dir.path / "a.txt").string() + std::string(1, '\0') + ".png";
  EXPECT_EQ(shell.call("read_file_text", {{"path", cut}}).text, "read " + cut + ": path contains a NUL character");
  const std::string cut_write = (dir.path / "b.txt").string() + std::string(1, '\0') + ".png";
  EXPECT_EQ(shell.call("save_file_text", {{"path", cut_write}, {"content", "x"}}).text,
            "write " + cut_write + ": path contains a NUL character");
  EXPECT_FALSE(fs::exists(dir.path / "b.txt"));
  EXPECT_EQ(shell.call("scp_load_file", {{"path", cut}}).text, "scp load " + cut + ": path contains a NUL character");

  const std::string fifo = (dir.path / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // More calls than the blocking pool has threads: none of them may wait for a writer.
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(shell.call("read_file_text", {{"path", fifo}}).text, "read " + fifo + ": not a regular file");
  EXPECT_EQ(shell.call("save_file_text", {{"path", fifo}, {"content", "x"}}).text,
            "write " + fifo + ": not a regular file");
  EXPECT_EQ(shell.call("scp_load_file", {{"path", fifo}}).text, "scp load " + fifo + ": not a regular file");
  EXPECT_EQ(shell.call("read_file_text", {{"path", "/dev/zero"}}).text, "read /dev/zero: not a regular file");
  EXPECT_EQ(shell.call("read_file_text", {{"path", dir.path.string()}}).text, "read " + dir.path.string() + ": Is a directory");
  // The pool still serves.
  EXPECT_EQ(json::parse(shell.call("read_file_text", {{"path", (dir.path / "a.txt").string()}}).text), "the wrong file");

  // Saving over a file that is there replaces it, and does not empty it before it is known to be one.
  write_bytes(dir.path / "c.txt", "old content, longer");
  EXPECT_TRUE(shell.call("save_file_text", {{"path", (dir.path / "c.txt").string()}, {"content", "new"}}).ok);
  EXPECT_EQ(read_all(dir.path / "c.txt"), "new");
}

// A font set of our own: copies of DejaVu faces, some renamed at scan time so that one family has a
// proportional face among monospaced ones, one is hidden and two names test the byte order.
TEST(Fonts, ListedOncePerFamilySortedByBytesWithMonoFlags) {
  const fs::path dejavu = "/usr/share/fonts/truetype/dejavu";
  if (!fs::exists(dejavu / "DejaVuSansMono.ttf")) GTEST_SKIP() << "DejaVu fonts are not installed";
  TempDir dir;
  fs::create_directories(dir.path / "fonts");
  for (const char* f : {"DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf", "DejaVuSansMono-Oblique.ttf",
                        "DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf",
                        "DejaVuSansCondensed.ttf"})
    fs::copy_file(dejavu / f, dir.path / "fonts" / f);
  auto rename = [](const char* file, const char* family) {
    return std::string("<match target=\"scan\"><test name=\"file\" compare=\"contains\"><string>") + file +
           "</string></test><edit name=\"family\" mode=\"assign\" binding=\"same\"><string>" + family +
           "</string></edit></match>\n";
  };
  std::string conf = "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n<dir>" +
                     (dir.path / "fonts").string() + "</dir>\n<cachedir>" + (dir.path / "cache").string() +
                     "</cachedir>\n" + rename("/DejaVuSans-Bold.ttf", "DejaVu Sans Mono") +
                     rename("/DejaVuSerif.ttf", "Zapfino") + rename("/DejaVuSerif-Bold.ttf", "arial black") +
                     rename("/DejaVuSansCondensed.ttf", ".Hidden Face") + "</fontconfig>\n";
  write_bytes(dir.path / "fonts.conf", conf);
  setenv("FONTCONFIG_FILE", (dir.path / "fonts.conf").c_str(), 1);

  TestShell shell;
  auto r = shell.call("list_fonts");
  unsetenv("FONTCONFIG_FILE");
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text,
            R"([{"name":"DejaVu Sans","mono":false},{"name":"DejaVu Sans Mono","mono":false},)"
            R"({"name":"Zapfino","mono":false},{"name":"arial black","mono":false}])");

  // Without the renamed proportional face, the family of monospaced faces is mono.
  fs::remove(dir.path / "fonts" / "DejaVuSans-Bold.ttf");
  setenv("FONTCONFIG_FILE", (dir.path / "fonts.conf").c_str(), 1);
  r = shell.call("list_fonts");
  unsetenv("FONTCONFIG_FILE");
  ASSERT_TRUE(r.ok) << r.text;
  auto list = json::parse(r.text);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[1], (json{{"name", "DejaVu Sans Mono"}, {"mono", true}}));
}

// Folders open through a stand-in "xdg-open" that writes down its arguments.
class Folders : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.path / "bin");
    fs::create_directories(dir.path / "home");
    log = dir.path / "opened.txt";
    write_bytes(dir.path / "bin" / "xdg-open", "#!/bin/sh\nprintf '%s|' \"$@\" >> '" + log.string() + "'\necho >> '" +
                                                   log.string() + "'\n");
    fs::permissions(dir.path / "bin" / "xdg-open", fs::perms::owner_all);
    old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("PATH", ((dir.path / "bin").string() + ":" + old_path).c_str(), 1);
    setenv("HOME", (dir.path / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir.path / "home" / ".config").c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", old_path.c_str(), 1);
    setenv("HOME", old_home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
  }
  // The opener runs apart from the command: its whole line, once it has written it.
  std::string opened() {
    std::string text;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      if (fs::exists(log) && (text = read_all(log)).ends_with('\n')) return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return text;
  }
  TempDir dir;
  fs::path log;
  std::string old_path, old_home;
};

TEST_F(Folders, OpenFolderOpensOnlyExistingFolders) {
  TestShell shell;
  auto r = shell.call("open_folder", {{"path", (dir.path / "gone").string()}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "No such file or directory");
  // The default handler of a file may run it (a .desktop file, a script).
  write_bytes(dir.path / "run-me.desktop", "[Desktop Entry]\nExec=true\n");
  r = shell.call("open_folder", {{"path", (dir.path / "run-me.desktop").string()}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "Not a directory");
  const std::string cut = (dir.path / "home").string() + std::string(1, '\0') + "/x";
  EXPECT_EQ(shell.call("open_folder", {{"path", cut}}).text, "path contains a NUL character");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(fs::exists(log));

  r = shell.call("open_folder", {{"path", (dir.path / "home").string()}});
  EXPECT_TRUE(r.ok) << r.text;
  EXPECT_EQ(opened(), (dir.path / "home").string() + "|\n");
}

TEST_F(Folders, RecordingsFolderFallsBackAndIsCreated) {
  TestShell shell;
  const fs::path recordings = dir.path / "home" / "Documents" / "ZUV-RTTY Recordings";
  // A deleted last folder and a blank chosen folder: the default under Documents, created first.
  auto r = shell.call("rec_open_folder", {{"folder", "   "}, {"last", (dir.path / "deleted").string()}});
  EXPECT_TRUE(r.ok) << r.text;
  EXPECT_TRUE(fs::is_directory(recordings));
  EXPECT_EQ(opened(), recordings.string() + "|\n");

  fs::remove(log);
  const fs::path chosen = dir.path / "my recordings" / "2026";
  r = shell.call("rec_open_folder", {{"folder", "  " + chosen.string() + "\t"}, {"last", nullptr}});
  EXPECT_TRUE(r.ok) << r.text;
  EXPECT_TRUE(fs::is_directory(chosen));
  EXPECT_EQ(opened(), chosen.string() + "|\n");

  fs::remove(log);
  r = shell.call("rec_open_folder", {{"last", (dir.path / "home").string()}});
  EXPECT_TRUE(r.ok) << r.text;
  EXPECT_EQ(opened(), (dir.path / "home").string() + "|\n");

  // A last "folder" that is a file is not opened: the recordings folder is.
  fs::remove(log);
  write_bytes(dir.path / "take.mp3", "x");
  r = shell.call("rec_open_folder", {{"folder", chosen.string()}, {"last", (dir.path / "take.mp3").string()}});
  EXPECT_TRUE(r.ok) << r.text;
  EXPECT_EQ(opened(), chosen.string() + "|\n");
  const std::string cut = chosen.string() + std::string(1, '\0') + "x";
  EXPECT_EQ(shell.call("rec_open_folder", {{"folder", nullptr}, {"last", cut}}).text, "path contains a NUL character");
}

TEST_F(Folders, DocumentsFolderRules) {
  // No user-dirs file: the home folder joined with "Documents", whether or not it exists.
  EXPECT_EQ(files::documents_dir().value(), dir.path / "home" / "Documents");
  fs::create_directories(dir.path / "home" / ".config");
  write_bytes(dir.path / "home" / ".config" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Documenti\"\n");
  EXPECT_EQ(files::documents_dir().value(), dir.path / "home" / "Documenti");
  EXPECT_EQ(files::recordings_dir(std::nullopt).value(), dir.path / "home" / "Documenti" / "ZUV-RTTY Recordings");
  unsetenv("HOME");
  unsetenv("XDG_DATA_HOME");
  auto none = files::documents_dir();
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().rfind("documents folder: ", 0), 0u) << none.error();
}

}  // namespace
}  // namespace zuv
