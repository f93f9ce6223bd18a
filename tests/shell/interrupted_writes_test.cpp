// Writes that cannot finish: a file size limit fails the write (the program lives on, and no
// temporary file stays behind), and the temporary files that a killed program left behind are
// removed at the next start, only those of the program's own files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "bridge_helpers.h"
#include "program.h"

namespace zuv::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The names come in the order of the directory, which is not specified, so sort them before
// comparing with a list. A missing folder throws.
std::vector<std::string> temporaries_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().find(".tmp.") != std::string::npos) names.push_back(e.path().filename().string());
  return names;
}

// A log of n QSOs as the page sends it.
json qsos(size_t n) {
  json out = json::array();
  // Each record differs in id, time (one second apart) and serial number (1 to n), and takes a
  // little over 200 bytes as compact JSON.
  for (size_t i = 0; i < n; ++i)
    out.push_back({{"id", "q" + std::to_string(i)}, {"ts", 1700000000000 + i * 1000}, {"call", "DL1ABC"},
                   {"freqHz", 14085000}, {"band", "20m"}, {"mode", "RTTY"}, {"rstSent", "599"}, {"rstRcvd", "599"},
                   {"exchSent", "14"}, {"exchRcvd", "15"}, {"serialSent", i + 1},
                   {"name", "Operator Name"}, {"qth", "Somewhere Far Away"}});
  return out;
}

TEST(InterruptedWrites, AFileSizeLimitFailsTheWriteNotTheProgram) {
  ProgramOptions options;
  // prlimit sets the limit and then becomes the program, so the process id stays the same. A write
  // beyond 100000 bytes raises SIGXFSZ, which ends a process unless it is ignored; ignored, the
  // write fails with EFBIG.
  options.wrapper = {"prlimit", "--fsize=100000", "--"};
  Program p(options);
  ASSERT_NE(p.port(), 0) << "the program ended before it printed its address (signal " << p.killed_by() << ")";
  WsClient ws;
  ASSERT_EQ(ws.connect_as(p.port(), "log", p.token()), 101);
  // 1000 records of over 200 bytes make more than 200000 bytes, about twice the limit. The 3
  // records of the second log stay far below it.
  json big = invoke(ws, 1, "log_create", {{"name", "Big"}, {"contestId", "general"}, {"qsos", qsos(1000)}});
  ASSERT_TRUE(big.contains("err")) << big.dump().substr(0, 300);
  // The system's text for EFBIG must reach the page, so the user learns why the log was not saved.
  EXPECT_NE(big["err"].get<std::string>().find("File too large"), std::string::npos) << big["err"];
  // Still there, and still writing what fits.
  json small = invoke(ws, 2, "log_create", {{"name", "Small"}, {"contestId", "general"}, {"qsos", qsos(3)}});
  EXPECT_TRUE(small.contains("ok")) << small.dump().substr(0, 300);
  EXPECT_TRUE(temporaries_in(p.home() / ".local" / "share" / "zuv-rtty" / "logs").empty());
  EXPECT_EQ(p.terminate_and_wait(), 0);
  // terminate_and_wait has already collected the process; this reads the signal it remembered, 0
  // for an ordinary exit.
  EXPECT_EQ(p.killed_by(), 0) << "ended by signal " << p.killed_by();
}

TEST(InterruptedWrites, TheProgramsOwnLeftoversGoAtStartAndTheLogSaysSo) {
  ProgramOptions options;
  options.env = {"SPDLOG_LEVEL=warn"};
  // Runs on the fresh home folder before the program is started, so the program finds these files
  // at its start.
  options.prepare = [](const fs::path& home) {
    const fs::path data = home / ".local" / "share" / "zuv-rtty";
    fs::create_directories(data / "logs");
    fs::create_directories(home / "Documents" / "ZUV-RTTY");
    std::ofstream(home / "keep.json") << "precious";
    std::ofstream(data / "logs" / "log-1700000000000.json.tmp.Ab12Cd") << std::string(5000, 'q');
    std::ofstream(data / "logs" / "index.json.tmp.zz99ZZ") << "{";
    // Named like a leftover of a log, but a link: it must stay, and so must the file it points to.
    fs::create_symlink(home / "keep.json", data / "logs" / "log-1.json.tmp.Qw12Er");
    // The ending fits, but notes.txt is not one of the program's files, so the ending alone must
    // not be enough for removal.
    std::ofstream(data / "logs" / "notes.txt.tmp.Ab12Cd") << "not a file of ours";
    std::ofstream(data / "MASTER.SCP.tmp.Xy34Zw") << "K1ABC\n";
    std::ofstream(data / "lotw-user-activity.part.Xy34Zw") << "K1ABC,";
    std::ofstream(data / "sites.json.tmp.Xy34Zw") << "{";
    std::ofstream(home / "Documents" / "ZUV-RTTY" / "CQ WW.adi.tmp.Ab12Cd") << "<EOH>";
  };
  Program p(options);
  // A port means the first line has been printed. The folders are looked at right after that, so
  // the removal has to be done before the address is given out.
  ASSERT_NE(p.port(), 0);
  const fs::path data = p.home() / ".local" / "share" / "zuv-rtty";
  std::vector<std::string> left = temporaries_in(data / "logs");
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"log-1.json.tmp.Qw12Er", "notes.txt.tmp.Ab12Cd"}));
  EXPECT_TRUE(fs::is_symlink(data / "logs" / "log-1.json.tmp.Qw12Er"));
  EXPECT_EQ(read_file(p.home() / "keep.json"), "precious");
  EXPECT_FALSE(fs::exists(data / "MASTER.SCP.tmp.Xy34Zw"));
  EXPECT_FALSE(fs::exists(data / "lotw-user-activity.part.Xy34Zw"));
  EXPECT_TRUE(fs::exists(data / "sites.json.tmp.Xy34Zw"));  // the program never writes sites.json
  EXPECT_FALSE(fs::exists(p.home() / "Documents" / "ZUV-RTTY" / "CQ WW.adi.tmp.Ab12Cd"));
  const std::string log = p.log();
  // The 2 here are the leftovers of log-1700000000000.json and index.json; the link and the notes
  // file are not counted.
  EXPECT_NE(log.find("start: removed 2 temporary files left by interrupted writes in " + (data / "logs").string()),
            std::string::npos) << log;
  // The 2 here are MASTER.SCP and the lotw part file. The line break is needed: the data folder's
  // path is also the beginning of the logs folder's path, so without it the line about logs would
  // match as well.
  EXPECT_NE(log.find("start: removed 2 temporary files left by interrupted writes in " + data.string() + "\n"),
            std::string::npos) << log;
  EXPECT_EQ(p.terminate_and_wait(), 0);
}

}  // namespace
}  // namespace zuv::test
