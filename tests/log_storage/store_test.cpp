/*
 * Runs the log store against real files in a temporary app folder and checks both the results and
 * what is left on disk. log_store_load brings up the index: it creates, migrates or repairs it, or
 * fails without touching what it could not read. QSOs live in one file per log, reached through
 * log_read_qsos or the cache, and a missing log file counts as an empty log. The clock is fixed,
 * so new log ids and creation times are known in advance.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "../diskio/file_ops_probe.h"
#include "fixture.h"
#include "log_storage/store.h"

using namespace zuv::logs;

namespace {

// Becomes both the created time and the number in a new log's id, hence the log-1700000000123 in
// the expectations below.
int64_t g_now = 1700000000123;
int64_t fixed_clock() { return g_now; }

// Gives the shared fixture the suite name Store; TEST_F takes the suite name from the class.
class Store : public TempAppDir {};

// The word struct is needed because the function stat hides the type of the same name.
struct stat stat_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st;
}

TEST_F(Store, FirstStartWritesIndexOnce) {
  auto s = log_store_load(dir, fixed_clock);
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(slurp(logs() / "index.json"),
            "{\n  \"active\": \"log-1700000000123\",\n  \"logs\": [\n    {\n"
            "      \"id\": \"log-1700000000123\",\n      \"name\": \"Log 1\",\n"
            "      \"contestId\": \"\",\n      \"setupId\": \"\",\n      \"created\": 1700000000123\n"
            "    }\n  ]\n}");
  EXPECT_FALSE(fs::exists(logs() / "log-1700000000123.json"));  // no file until the first write
  // Inode and modification time together show whether the second load wrote: replacing the file by
  // a rename changes the inode, writing in place changes the time.
  auto before = stat_of(logs() / "index.json");
  ASSERT_TRUE(log_store_load(dir, fixed_clock).ok());
  auto after = stat_of(logs() / "index.json");
  EXPECT_EQ(before.st_ino, after.st_ino);  // not rewritten
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  // The index names a log that has no file yet, so reading it has to give an empty list and not an
  // error.
  auto qsos = log_read_qsos(logs() / "log-1700000000123.json");
  ASSERT_TRUE(qsos.ok());
  EXPECT_TRUE(qsos->empty());
}

TEST_F(Store, MigratesTheOldSingleLog) {
  // Mixes an object record and an array record with a line break between them. The break makes the
  // compact check at the end meaningful: the new file must be written afresh, not copied.
  const std::string old =
      R"([{"id":"a","ts":2,"call":"K1A","freqHz":7000000,"band":"40m","mode":"RTTY","rstSent":"599","rstRcvd":"599","exchSent":"1","exchRcvd":"2","serialSent":1},)"
      "\n"
      R"(["b",1,"K1B",7000000,"40m","RTTY","599","599","","",2]])";
  spit(dir / "qsos.json", old);
  auto s = log_store_load(dir, fixed_clock);
  ASSERT_TRUE(s.ok()) << s.error();
  ASSERT_EQ(s->index.logs.size(), 1u);
  EXPECT_EQ(s->index.logs[0].name, "Log (before named logs)");
  EXPECT_EQ(s->index.active, s->index.logs[0].id);
  EXPECT_FALSE(fs::exists(dir / "qsos.json"));
  // The old file is kept under a new name, byte for byte, while its records move to the file named
  // after the active log.
  EXPECT_EQ(slurp(dir / "qsos.json.migrated"), old);
  auto qsos = log_read_qsos(logs() / (s->index.active + ".json"));
  ASSERT_TRUE(qsos.ok()) << qsos.error();
  ASSERT_EQ(qsos->size(), 2u);
  EXPECT_EQ(qsos->at(1).id, "b");
  EXPECT_EQ(slurp(logs() / (s->index.active + ".json")).find('\n'), std::string::npos);  // compact
}

TEST_F(Store, BrokenOldLogStopsTheLoad) {
  spit(dir / "qsos.json", "[{]");
  auto s = log_store_load(dir, fixed_clock);
  ASSERT_FALSE(s.ok());
  // Column 3 is the closing bracket, found where a key or a closing brace should stand.
  EXPECT_EQ(s.error(), "parse " + (dir / "qsos.json").string() + ": key must be a string at line 1 column 3");
  EXPECT_FALSE(fs::exists(logs() / "index.json"));
}

TEST_F(Store, MigrationThatCannotWriteTheIndexKeepsTheOldFile) {
  spit(dir / "qsos.json", "[]");
  {
    // Lives only in this block, so the load after it runs with ordinary file operations.
    zuv::test::FileOpsProbe probe;
    probe.refuse_temporary_of(logs() / "index.json", EACCES);  // the index cannot be written
    auto s = log_store_load(dir, fixed_clock);
    ASSERT_FALSE(s.ok());
    EXPECT_TRUE(zuv::test::is_temporary_write_error(s.error(), logs() / "index.json", "Permission denied")) << s.error();
  }
  EXPECT_TRUE(fs::exists(dir / "qsos.json"));  // still there for the next try
  EXPECT_FALSE(fs::exists(logs() / "log-1700000000123.json"));  // no copy referenced by nothing
  // The retry starts from what the failed load left behind and completes the migration, which
  // shows that the failure lost nothing.
  ASSERT_TRUE(log_store_load(dir, fixed_clock).ok());
  EXPECT_TRUE(fs::exists(dir / "qsos.json.migrated"));
}

TEST_F(Store, RepairsTheIndex) {
  fs::create_directories(logs());
  // An index without logs gets a new one, and active, which named no listed log, moves to it.
  spit(logs() / "index.json", R"({"active":"log-9","logs":[]})");
  auto s = log_store_load(dir, fixed_clock);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->index.active, "log-1700000000123");
  EXPECT_EQ(s->index.logs.size(), 1u);

  // With logs present none is added: an active id that is not in the list is replaced by the first
  // log's id.
  spit(logs() / "index.json",
       R"({"active":"log-9","logs":[{"id":"log-1","name":"A","created":1},{"id":"log-2","name":"B","created":2}]})");
  s = log_store_load(dir, fixed_clock);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->index.active, "log-1");
  // rfind with position 0 can match only at the start, so this is a prefix test. It reads the file
  // to show that the repair was saved and not just made in memory.
  EXPECT_EQ(slurp(logs() / "index.json").rfind("{\n  \"active\": \"log-1\",\n", 0), 0u);
}

TEST_F(Store, CorruptIndexIsNeverOverwritten) {
  fs::create_directories(logs());
  const std::string bad = "{\n  \"active\": \"log-1\",\n  \"logs\": [\n";
  spit(logs() / "index.json", bad);
  auto s = log_store_load(dir, fixed_clock);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "parse " + (logs() / "index.json").string() + ": EOF while parsing a list at line 4 column 0");
  EXPECT_EQ(slurp(logs() / "index.json"), bad);
}

TEST_F(Store, UnknownExistenceIsNotAbsence) {
  // A file whose existence cannot be learned (here a symbolic-link loop) is reported, never
  // replaced by a new index or a new log.
  fs::create_directories(logs());
  // The link points to its own name, so opening it fails with an error other than "no such file".
  fs::create_symlink("index.json", logs() / "index.json");
  auto s = log_store_load(dir, fixed_clock);
  ASSERT_FALSE(s.ok());
  // Only the beginning is compared; the rest is the system's own wording.
  EXPECT_EQ(s.error().rfind("read " + (logs() / "index.json").string() + ": ", 0), 0u) << s.error();
  // is_symlink looks at the link itself, whereas exists would follow it into the loop.
  EXPECT_TRUE(fs::is_symlink(logs() / "index.json"));

  // With the index truly absent, the load goes on to the old single log and meets the second loop
  // there.
  fs::remove(logs() / "index.json");
  fs::create_symlink("qsos.json", dir / "qsos.json");
  s = log_store_load(dir, fixed_clock);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().rfind("read " + (dir / "qsos.json").string() + ": ", 0), 0u) << s.error();
  EXPECT_FALSE(fs::exists(logs() / "index.json"));

  // A missing log file reads as empty, but one that cannot be examined must be an error, or
  // existing QSOs would look like none.
  fs::create_symlink("log-x.json", logs() / "log-x.json");
  EXPECT_FALSE(log_read_qsos(logs() / "log-x.json").ok());
}

TEST_F(Store, LogsFolderCannotBeCreated) {
  // A plain file takes the folder's name, so creating the folder has to fail.
  spit(dir / "logs", "a file where the folder should be");
  auto s = log_store_load(dir, fixed_clock);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().rfind("create " + logs().string() + ": ", 0), 0u) << s.error();
}

TEST_F(Store, LogIds) {
  Index index;
  index.logs = {LogMeta{"log-100", "", "", "", 0}, LogMeta{"log-101", "", "", "", 0}};
  // 100 and 101 are taken, so the number counts up to the first free one, 102. 99 is free and used
  // as it is.
  EXPECT_EQ(new_log_id(index, 100), "log-102");
  EXPECT_EQ(new_log_id(index, 99), "log-99");
  EXPECT_EQ(log_file_path(logs(), "log-1")->string(), (logs() / "log-1.json").string());
  EXPECT_EQ(log_file_path(logs(), "").error(), "bad log id ");
  // An id becomes a file name, so separators and dots, which could lead out of the logs folder,
  // are refused, as are underscores, spaces and non-ASCII letters.
  for (std::string bad : {"a.b", "a_b", "a b", "caf\xc3\xa9", "../x", "a/b"})
    EXPECT_EQ(log_file_path(logs(), bad).error(), "bad log id " + bad);
}

TEST_F(Store, LogFileContents) {
  fs::create_directories(logs());
  EXPECT_TRUE(log_read_qsos(logs() / "missing.json")->empty());
  spit(logs() / "empty.json", " [ ] \n");
  EXPECT_TRUE(log_read_qsos(logs() / "empty.json")->empty());
  spit(logs() / "huge.json", "[");
  // 300 << 20 is 314572800 bytes. The file is not valid JSON either, so an error about its size
  // shows that the size is checked before parsing.
  fs::resize_file(logs() / "huge.json", 300u << 20);  // sparse: no disk space used
  EXPECT_EQ(log_read_qsos(logs() / "huge.json").error(), "read " + (logs() / "huge.json").string() + ": File too large");
  spit(logs() / "extra.json", "[] []");
  EXPECT_EQ(log_read_qsos(logs() / "extra.json").error(),
            "parse " + (logs() / "extra.json").string() + ": trailing characters at line 1 column 4");
}

TEST_F(Store, FailedWriteKeepsTheTarget) {
  fs::create_directories(logs());
  spit(logs() / "log-1.json", "[]");
  {
    zuv::test::FileOpsProbe probe;
    // The new content goes to a temporary file first, so a failure there leaves the target
    // untouched.
    probe.refuse_temporary_of(logs() / "log-1.json", EISDIR);
    zuv::Status s = write_file_atomic(logs() / "log-1.json", "[1]");
    ASSERT_FALSE(s.ok());
    EXPECT_TRUE(zuv::test::is_temporary_write_error(s.error(), logs() / "log-1.json", "Is a directory")) << s.error();
  }
  EXPECT_EQ(slurp(logs() / "log-1.json"), "[]");
  // A temporary file that an earlier run left behind (a crash) is not in the way, and stays as it was.
  spit(logs() / "log-1.json.tmp", "left over from a crash, longer than the new content");
  // The writer takes any text: "[1]" would not parse as a list of QSOs.
  ASSERT_TRUE(write_file_atomic(logs() / "log-1.json", "[1]").ok());
  EXPECT_EQ(slurp(logs() / "log-1.json"), "[1]");
  EXPECT_EQ(slurp(logs() / "log-1.json.tmp"), "left over from a crash, longer than the new content");
}

TEST_F(Store, Cache) {
  fs::create_directories(logs());
  LogCache cache;
  spit(logs() / "a.json", R"([["x",1,"K",1,"","","","","","",1]])");
  auto a = log_cache_get(cache, logs() / "a.json");
  ASSERT_TRUE(a.ok());
  EXPECT_EQ((*a)->size(), 1u);
  spit(logs() / "a.json", "[]");  // an outside change is not seen while cached
  // Still one QSO although the file now holds none: the answer comes from memory.
  EXPECT_EQ((*log_cache_get(cache, logs() / "a.json"))->size(), 1u);
  spit(logs() / "b.json", "not json");
  EXPECT_FALSE(log_cache_get(cache, logs() / "b.json").ok());
  EXPECT_EQ(cache.entry->path, logs() / "a.json");  // a failed read leaves the cache as it was
  // Stores the list without reading the disk, where b.json is still not JSON, and takes the place
  // of the entry for a.json.
  log_cache_put(cache, logs() / "b.json", {});
  EXPECT_EQ(cache.entry->path, logs() / "b.json");
}

}  // namespace
