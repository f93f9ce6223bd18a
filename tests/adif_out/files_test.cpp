// The ADIF file commands and the ADIF reader command through the dispatcher, on real files.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "../common/peak_memory.h"
#include "../diskio/file_ops_probe.h"
#include "adif_out/adif_files.h"
#include "adif_out/file_parts.h"
#include "test_shell_fixture.h"

namespace zuv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::TestShell;

struct TempHome {
  fs::path path;
  TempHome() {
    std::string tmpl = (fs::temp_directory_path() / "zuv-adif-XXXXXX").string();
    path = mkdtemp(tmpl.data());
    ::setenv("HOME", path.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (path / ".config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (path / ".local/share").c_str(), 1);
    ::unsetenv("XDG_DOCUMENTS_DIR");
  }
  ~TempHome() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

void write_bytes(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SanitizeFileName, KeepsTheNameInsideItsFolder) {
  const std::pair<const char*, const char*> cases[] = {
      {"../My Log: 2024", "_My Log_ 2024"},
      {". . .", "zuv-rtty-log"},
      {"..", "zuv-rtty-log"},
      {"", "zuv-rtty-log"},
      {"a/../../etc/passwd", "a_.._.._etc_passwd"},
      {"..\\..\\windows", "_.._windows"},
      {"CQ WW RTTY 2024!", "CQ WW RTTY 2024_"},
      {"J\xC3\xB6rg \xF0\x9F\x98\x80 log", "J_rg _ log"},
      {"  .hidden.  ", "hidden"},
      {"tab\there", "tab_here"},
      {". .x. .", "x"},
      {"log-1.v2_final", "log-1.v2_final"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(adif::sanitize_file_name(in), want) << in;
  EXPECT_EQ(adif::sanitize_file_name(std::string("a\0b", 3)), "a_b");
  EXPECT_EQ(adif::sanitize_file_name("\xC3"), "_");  // a stray byte counts as one character
}

TEST(AdifWrite, WritesThroughATemporaryFileInTheChosenOrDefaultFolder) {
  TempHome home;
  TestShell shell;
  const fs::path folder = home.path / "out" / "deeper";
  auto r = shell.call("adif_write", {{"folder", "  " + folder.string() + " "}, {"name", "../My Log: 2024"}, {"content", "v1"}});
  ASSERT_TRUE(r.ok) << r.text;
  const fs::path target = folder / "_My Log_ 2024.adi";
  EXPECT_EQ(json::parse(r.text), target.string());
  EXPECT_EQ(read_all(target), "v1");
  r = shell.call("adif_write", {{"folder", folder.string()}, {"name", "../My Log: 2024"}, {"content", "v2 \xC3\xA9"}});
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(read_all(target), "v2 \xC3\xA9");
  EXPECT_FALSE(fs::exists(folder / "_My Log_ 2024.adi.tmp"));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

  // Blank, absent and null folders all mean Documents/ZUV-RTTY.
  const fs::path docs = home.path / "Documents" / "ZUV-RTTY";
  for (json folder_arg : {json("   "), json(nullptr)}) {
    r = shell.call("adif_write", {{"folder", folder_arg}, {"name", ". ."}, {"content", "x"}});
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(json::parse(r.text), (docs / "zuv-rtty-log.adi").string());
  }
  r = shell.call("adif_write", {{"name", "Field Day"}, {"content", "y"}});
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(read_all(docs / "Field Day.adi"), "y");
}

TEST(AdifWrite, FailuresNameTheStepAndKeepTheOldFile) {
  TempHome home;
  TestShell shell;
  const fs::path blocker = home.path / "a-file";
  write_bytes(blocker, "x");
  auto r = shell.call("adif_write", {{"folder", (blocker / "sub").string()}, {"name", "n"}, {"content", "c"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "create " + (blocker / "sub").string() + ": Not a directory");

  const fs::path dir = home.path / "adif";
  fs::create_directories(dir);
  {
    test::FileOpsProbe probe;
    probe.refuse_temporary_of(dir / "busy.adi", EACCES);  // the temporary file cannot be made
    r = shell.call("adif_write", {{"folder", dir.string()}, {"name", "busy"}, {"content", "c"}});
    EXPECT_TRUE(test::is_temporary_write_error(r.text, dir / "busy.adi", "Permission denied")) << r.text;
  }

  fs::create_directories(dir / "taken.adi" / "inside");  // the rename cannot replace a folder
  r = shell.call("adif_write", {{"folder", dir.string()}, {"name", "taken"}, {"content", "c"}});
  EXPECT_EQ(r.text, "write " + (dir / "taken.adi").string() + ": Is a directory");
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_FALSE(e.path().filename().string().starts_with("taken.adi.tmp")) << e.path();  // no temporary file left

  r = shell.call("adif_write", {{"folder", std::string("/tmp/a\0b", 8)}, {"name", "n"}, {"content", "c"}});
  EXPECT_EQ(r.text, std::string("create /tmp/a\0b: path contains a NUL character", 46));
  EXPECT_EQ(shell.call("adif_write", {{"folder", 5}, {"name", "n"}, {"content", "c"}}).text,
            "invalid args `folder` for command `adif_write`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(shell.call("adif_write", {{"name", "n"}}).text,
            "invalid args `content` for command `adif_write`: command adif_write missing required key content");
}

TEST(AdifAppend, AppendsWholeRecordsToAnExistingAdiFile) {
  TempHome home;
  TestShell shell;
  const fs::path file = home.path / "LOG.ADI";
  const std::string header = "ADIF export from ZUV-RTTY\n<EOH>\n\n";
  write_bytes(file, header);
  const std::string rec1 = "<CALL:4>K1XX <NAME:5>J\xC3\xB6rg <EOR>\n";
  auto r = shell.call("adif_append", {{"path", file.string()}, {"record", rec1}});
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text, "null");
  const std::string rec2 = "<CALL:4>K2XX <EOR>\n<CALL:4>K3XX <eor>\r\n";
  ASSERT_TRUE(shell.call("adif_append", {{"path", file.string()}, {"record", rec2}}).ok);
  EXPECT_EQ(read_all(file), header + rec1 + rec2);
  ASSERT_TRUE(shell.call("adif_append", {{"path", file.string()}, {"record", rec1}}).ok);  // after "<eor>\r\n"
  EXPECT_EQ(read_all(file), header + rec1 + rec2 + rec1);

  const fs::path empty = home.path / "empty.adi";
  write_bytes(empty, "");
  EXPECT_TRUE(shell.call("adif_append", {{"path", empty.string()}, {"record", rec1}}).ok);
  EXPECT_EQ(read_all(empty), rec1);

  const fs::path adif = home.path / "log.adif";
  write_bytes(adif, header);
  EXPECT_EQ(shell.call("adif_append", {{"path", adif.string()}, {"record", rec1}}).text, "not an ADIF file");
  const fs::path missing = home.path / "missing.adi";
  EXPECT_EQ(shell.call("adif_append", {{"path", missing.string()}, {"record", rec1}}).text,
            "open " + missing.string() + ": No such file or directory");
  EXPECT_FALSE(fs::exists(missing));  // never created
  const std::string with_nul = (home.path / "x").string() + std::string("\0/../LOG.ADI", 12);
  EXPECT_EQ(shell.call("adif_append", {{"path", with_nul}, {"record", rec1}}).text,
            "open " + with_nul + ": path contains a NUL character");
  const fs::path fifo = home.path / "pipe.adi";  // nobody writes it: reading its tail would wait for ever
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(shell.call("adif_append", {{"path", fifo.string()}, {"record", rec1}}).text,
            "open " + fifo.string() + ": not a regular file");
}

TEST(AdifAppend, NeverGluesARecordToABrokenTail) {
  TempHome home;
  TestShell shell;
  // A file cut in the middle of a record (a crash of another writer): appending there would let the
  // cut field's length swallow the new record. The append is refused and the page rewrites.
  const fs::path file = home.path / "cut.adi";
  const std::string cut = "<EOH>\n<CALL:4>K1XX <EOR>\n<CALL:5>K2";
  write_bytes(file, cut);
  auto r = shell.call("adif_append", {{"path", file.string()}, {"record", "<CALL:4>K3XX <EOR>\n"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "write " + file.string() + ": the file does not end with a whole ADIF record");
  EXPECT_EQ(read_all(file), cut);
}

TEST(AdifAppend, AFailedWriteLeavesNoPartOfTheRecord) {
  TempHome home;
  const fs::path file = home.path / "full.adi";
  const std::string before = "<EOH>\n<CALL:4>K1XX <EOR>\n";
  write_bytes(file, before);
  // The child may write only 10 more bytes: the write stops part-way through the record.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{rlim_t(before.size() + 10), rlim_t(before.size() + 10)};
    setrlimit(RLIMIT_FSIZE, &lim);
    Status s = adif::adif_append(file.string(), "<CALL:5>K2ABC <NAME:5>J\xC3\xB6rg <EOR>\n");
    const std::string want = "write " + file.string() + ": File too large";
    _exit(!s && s.error() == want ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the append did not fail with the write error";
  EXPECT_EQ(read_all(file), before);

  // A device named like an ADIF file is no file to append to.
  if (fs::exists("/dev/full")) {
    const fs::path dev = home.path / "dev.adi";
    fs::create_symlink("/dev/full", dev);
    Status s = adif::adif_append(dev.string(), "<CALL:4>K1XX <EOR>\n");
    EXPECT_EQ(s.error(), "open " + dev.string() + ": not a regular file");
  }
}

// Names put where the ADIF copy's temporary file used to be ("<name>.adi.tmp"): a folder, a link to
// another file, a FIFO. None is used: the copy is written, the link's target and the FIFO are
// untouched, and commands that wait for the blocking pool go on being answered.
TEST(AdifWrite, PlantedTemporaryNamesAreNeverUsed) {
  TempHome home;
  TestShell shell;
  const fs::path dir = home.path / "adif";
  fs::create_directories(dir / "busy.adi.tmp");
  const fs::path victim = home.path / "victim";
  write_bytes(victim, "precious");
  fs::create_symlink(victim, dir / "link.adi.tmp");
  ASSERT_EQ(::mkfifo((dir / "fifo.adi.tmp").c_str(), 0600), 0);
  for (const char* name : {"busy", "link", "fifo"}) {
    auto r = shell.call("adif_write", {{"folder", dir.string()}, {"name", name}, {"content", "<EOH>\n"}});
    ASSERT_TRUE(r.ok) << name << ": " << r.text;
    EXPECT_EQ(read_all(dir / (std::string(name) + ".adi")), "<EOH>\n");
  }
  EXPECT_EQ(read_all(victim), "precious");
  EXPECT_TRUE(fs::is_fifo(dir / "fifo.adi.tmp"));
  EXPECT_TRUE(shell.call("read_file_text", {{"path", victim.string()}}).ok);
}

// The temporary files in a folder that belong to the target's name.
std::vector<fs::path> temporaries_of(const fs::path& target) {
  std::vector<fs::path> out;
  const std::string prefix = target.filename().string() + ".tmp.";
  for (const auto& e : fs::directory_iterator(target.parent_path()))
    if (e.path().filename().string().starts_with(prefix)) out.push_back(e.path());
  return out;
}

// A copy too long for one message comes in parts: the target keeps its old content until the last
// part puts the whole new file in place at once.
TEST(AdifWrite, AFileInPartsReachesItsTargetOnlyWhole) {
  TempHome home;
  TestShell shell;
  const fs::path dir = home.path / "adif";
  fs::create_directories(dir);
  const fs::path target = dir / "big.adi";
  write_bytes(target, "old");
  ::chmod(target.c_str(), 0600);
  auto part = [&](const std::string& content, json flags) {
    json args = {{"folder", dir.string()}, {"name", "big"}, {"content", content}};
    args.update(flags);
    return shell.call("adif_write", args);
  };

  auto r = part("<EOH>\n", {{"more", true}});
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(json::parse(r.text), target.string());
  ASSERT_TRUE(part("<CALL:4>K1AB <EOR>\n", {{"continued", true}, {"more", true}}).ok);
  EXPECT_EQ(read_all(target), "old");
  ASSERT_EQ(temporaries_of(target).size(), 1u);
  r = part("<CALL:4>K2CD <EOR>\n", {{"continued", true}, {"more", false}});
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(json::parse(r.text), target.string());
  EXPECT_EQ(read_all(target), "<EOH>\n<CALL:4>K1AB <EOR>\n<CALL:4>K2CD <EOR>\n");
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(temporaries_of(target).empty());

  // A part that continues nothing: the page must start again from the first part.
  r = part("x", {{"continued", true}});
  EXPECT_EQ(r.text, "write " + target.string() + ": the earlier parts of this file are missing");

  // A page that starts again, or writes the file whole, gives up the file it had begun.
  ASSERT_TRUE(part("first try", {{"more", true}}).ok);
  ASSERT_TRUE(part("second try", {{"more", true}}).ok);
  EXPECT_EQ(temporaries_of(target).size(), 1u);
  ASSERT_TRUE(part("second try, end", {{"continued", true}}).ok);
  EXPECT_EQ(read_all(target), "second trysecond try, end");
  ASSERT_TRUE(part("begun", {{"more", true}}).ok);
  ASSERT_TRUE(part("whole", json::object()).ok);
  EXPECT_EQ(read_all(target), "whole");
  EXPECT_TRUE(temporaries_of(target).empty());
  EXPECT_EQ(part("x", {{"continued", true}}).text, "write " + target.string() + ": the earlier parts of this file are missing");

  EXPECT_EQ(part("x", {{"more", "yes"}}).text,
            "invalid args `more` for command `adif_write`: invalid type: string \"yes\", expected a boolean");
}

// However a file in parts ends, no temporary file stays behind and the target keeps its content.
TEST(AdifWrite, AFileInPartsThatFailsOrIsLeftLeavesNoTemporaryFile) {
  TempHome home;
  TestShell shell;
  const fs::path dir = home.path / "adif";
  fs::create_directories(dir);
  auto part = [&](const std::string& name, json flags) {
    json args = {{"folder", dir.string()}, {"name", name}, {"content", "<EOH>\n"}};
    args.update(flags);
    return shell.call("adif_write", args);
  };
  const fs::path full = dir / "full.adi";
  write_bytes(full, "kept");
  ASSERT_TRUE(part("full", {{"more", true}}).ok);
  {
    test::FileOpsProbe probe;
    probe.fail_when([](const std::string& step) { return step.starts_with("write "); }, ENOSPC);
    auto r = part("full", {{"continued", true}, {"more", true}});
    EXPECT_TRUE(test::is_temporary_write_error(r.text, full, "No space left on device")) << r.text;
  }
  EXPECT_TRUE(temporaries_of(full).empty());
  EXPECT_EQ(read_all(full), "kept");
  EXPECT_EQ(part("full", {{"continued", true}}).text, "write " + full.string() + ": the earlier parts of this file are missing");

  fs::create_directories(dir / "taken.adi" / "inside");  // the rename cannot replace a folder
  ASSERT_TRUE(part("taken", {{"more", true}}).ok);
  EXPECT_EQ(part("taken", {{"continued", true}}).text, "write " + (dir / "taken.adi").string() + ": Is a directory");
  EXPECT_TRUE(temporaries_of(dir / "taken.adi").empty());

  // A file that would grow beyond what a file in parts may reach is given up.
  const fs::path longer = dir / "long.adi";
  ASSERT_TRUE(part("long", {{"more", true}}).ok);
  ASSERT_TRUE(adif::continue_parts(longer, "<CALL:4>K1AB <EOR>\n", false, 30));
  Status grown = adif::continue_parts(longer, "<CALL:4>K2CD <EOR>\n", true, 30);
  ASSERT_FALSE(grown);
  EXPECT_TRUE(test::is_temporary_write_error(grown.error(), longer, "File too large")) << grown.error();
  EXPECT_TRUE(temporaries_of(longer).empty());
  EXPECT_FALSE(fs::exists(longer));

  // Files begun and never finished: beyond the few kept, the one left longest is given up.
  for (size_t i = 0; i <= adif::kMaxFilesInParts; ++i) ASSERT_TRUE(part("left " + std::to_string(i), {{"more", true}}).ok);
  EXPECT_TRUE(temporaries_of(dir / "left 0.adi").empty());
  EXPECT_EQ(part("left 0", {{"continued", true}}).text,
            "write " + (dir / "left 0.adi").string() + ": the earlier parts of this file are missing");
  for (size_t i = 1; i <= adif::kMaxFilesInParts; ++i) {
    EXPECT_EQ(temporaries_of(dir / ("left " + std::to_string(i) + ".adi")).size(), 1u) << i;
    ASSERT_TRUE(part("left " + std::to_string(i), {{"continued", true}}).ok);
  }
}

TEST(MacroDir, CreatesMacrosUnderTheAdifFolder) {
  TempHome home;
  TestShell shell;
  auto r = shell.call("macro_dir");
  ASSERT_TRUE(r.ok) << r.text;
  const fs::path want = home.path / "Documents" / "ZUV-RTTY" / "MACROS";
  EXPECT_EQ(json::parse(r.text), want.string());
  EXPECT_TRUE(fs::is_directory(want));
  r = shell.call("macro_dir", {{"folder", (home.path / "mine").string()}});
  EXPECT_EQ(json::parse(r.text), (home.path / "mine" / "MACROS").string());
  EXPECT_TRUE(fs::is_directory(home.path / "mine" / "MACROS"));
  write_bytes(home.path / "plain", "");
  EXPECT_EQ(shell.call("macro_dir", {{"folder", (home.path / "plain").string()}}).text,
            "create " + (home.path / "plain" / "MACROS").string() + ": Not a directory");
}

TEST(ReadAdifText, ReadsWindows1252AndUtf8FilesIntoTheNormalisedText) {
  TempHome home;
  TestShell shell;
  const fs::path cp1252 = home.path / "old.adi";
  write_bytes(cp1252, "<ADIF_VER:5>3.1.0<EOH>\r\n<CALL:5>EA1AB<NAME:4>Jos\xE9<EOR>\r\n");
  // read_file_text refuses this file; read_adif_text reads it.
  EXPECT_FALSE(shell.call("read_file_text", {{"path", cp1252.string()}}).ok);
  auto r = shell.call("read_adif_text", {{"path", cp1252.string()}});
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(json::parse(r.text), "<EOH>\n<CALL:5>EA1AB <NAME:4>Jos\xC3\xA9 <EOR>\n");

  const fs::path nasty = home.path / "nasty.adi";
  write_bytes(nasty, std::string("<A:6>\"\\\n\0\x01\x7F<EOR>", 16));
  r = shell.call("read_adif_text", {{"path", nasty.string()}});
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text, "\"<EOH>\\n<A:6>\\\"\\\\\\n\\u0000\\u0001\x7F <EOR>\\n\"");

  const fs::path missing = home.path / "none.adi";
  EXPECT_EQ(shell.call("read_adif_text", {{"path", missing.string()}}).text,
            "read " + missing.string() + ": No such file or directory");
  const std::string with_nul = cp1252.string() + std::string("\0x", 2);
  EXPECT_EQ(shell.call("read_adif_text", {{"path", with_nul}}).text,
            "read " + with_nul + ": path contains a NUL character");
  EXPECT_EQ(shell.call("read_adif_text", {{"path", home.path.string()}}).text,
            "read " + home.path.string() + ": Is a directory");
}

// A value of control characters takes six bytes each as JSON: the reply is measured before it is
// built, so a file that would not fit one message is refused without first taking hundreds of
// megabytes, and one that fits still comes back whole.
TEST(ReadAdifText, TheReplyIsMeasuredBeforeItIsBuilt) {
  TempHome home;
  TestShell shell;
  struct Case {
    size_t controls;
    bool fits;
    uint64_t peak_mib;  // the most the process may grow while answering
  };
  for (const Case c : {Case{60u << 20, false, 300}, Case{8u << 20, true, 200}}) {
    const fs::path file = home.path / "controls.adi";
    {
      std::string bytes = "<CALL:" + std::to_string(c.controls) + ">";
      bytes.append(c.controls, '\x01');
      bytes += "<EOR>";
      write_bytes(file, bytes);
    }
    test::PeakGrowth peak;
    auto r = shell.call("read_adif_text", {{"path", file.string()}});
    const uint64_t grown = peak.growth();
    EXPECT_EQ(r.ok, c.fits) << c.controls;
    if (c.fits) {
      EXPECT_EQ(r.text.size(), 6 * c.controls + std::string("\"<EOH>\\n<CALL:> <EOR>\\n\"").size() +
                                   std::to_string(c.controls).size());
    } else {
      EXPECT_TRUE(r.text.starts_with("read " + file.string() + ": file too large to send (")) << r.text.substr(0, 200);
    }
    EXPECT_LT(grown, c.peak_mib * test::PeakGrowth::MiB) << c.controls << " control characters";
    std::cout << "read_adif_text of " << (c.controls >> 20) << " MiB of control characters: peak +" << (grown >> 20)
              << " MiB\n";
  }
}

}  // namespace
}  // namespace zuv
