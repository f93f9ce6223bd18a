// What interrupted writes leave behind is removed, and nothing else: not a name of another program,
// not a link (nor what it points to), not a folder or a FIFO, not a name a little off the pattern.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "../common/temp_dir.h"
#include "diskio/leftovers.h"

namespace zuv::diskio {
namespace {

namespace fs = std::filesystem;
using test::slurp;

bool log_base(std::string_view base) { return base == "index.json" || base == "log-1.json"; }

TEST(Leftovers, OnlyTheProgramsOwnTemporaryFilesGo) {
  test::TempDir tmp;
  const fs::path dir = tmp.path / "logs";
  fs::create_directories(dir);
  const fs::path outside = tmp.path / "precious.json";
  std::ofstream(outside) << "precious";
  struct Entry {
    std::string name;
    char kind;  // 'f' file, 'l' link to `outside`, 'd' folder, 'p' FIFO
    bool removed;
  } entries[] = {
      {"index.json.tmp.Ab12Cd", 'f', true},  {"log-1.json.tmp.zzzzzz", 'f', true},
      {"log-1.json.part.A1b2C3", 'f', true}, {"log-1.json", 'f', false},
      {"index.json.tmp.Ab12C", 'f', false},  {"index.json.tmp.Ab12Cde", 'f', false},
      {"index.json.tmp.Ab-2Cd", 'f', false}, {"index.json.tmp", 'f', false},
      {"other.json.tmp.Ab12Cd", 'f', false}, {"index.json.old.Ab12Cd", 'f', false},
      {"log-1.json.tmp.Qw12Er", 'l', false}, {"log-1.json.tmp.Dir123", 'd', false},
      {"log-1.json.tmp.Fifo12", 'p', false},
  };
  for (const Entry& e : entries) {
    const fs::path p = dir / e.name;
    if (e.kind == 'f') std::ofstream(p) << "half";
    if (e.kind == 'l') fs::create_symlink(outside, p);
    if (e.kind == 'd') fs::create_directory(p);
    if (e.kind == 'p') {
      ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
    }
  }
  EXPECT_EQ(remove_leftover_temporaries(dir, log_base), 3u);
  for (const Entry& e : entries) EXPECT_EQ(fs::exists(fs::symlink_status(dir / e.name)), !e.removed) << e.name;
  EXPECT_EQ(slurp(outside), "precious");
  EXPECT_EQ(remove_leftover_temporaries(dir, log_base), 0u);

  // A link in place of the folder is not followed.
  std::ofstream(dir / "index.json.tmp.Ab12Cd") << "half";
  fs::create_directory_symlink(dir, tmp.path / "linked");
  EXPECT_EQ(remove_leftover_temporaries(tmp.path / "linked", log_base), 0u);
  EXPECT_TRUE(fs::exists(dir / "index.json.tmp.Ab12Cd"));
  EXPECT_EQ(remove_leftover_temporaries(tmp.path / "missing", log_base), 0u);
}

}  // namespace
}  // namespace zuv::diskio
