#include <gtest/gtest.h>

#include <sys/stat.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include "common/transfer_limits.h"

#include "../diskio/file_ops_probe.h"
#include "fixture.h"
#include "log_storage/commands.h"
#include "log_storage/store.h"
#include "log_storage/summary_cache.h"

using namespace zuv::logs;
using boost::asio::awaitable;
using nlohmann::ordered_json;

namespace {

boost::asio::thread_pool& pool() {
  static boost::asio::thread_pool p(2);
  return p;
}

// Runs one command to its end on a private runtime.
template <class F>
auto run(F make) {
  using R = typename decltype(make())::value_type;
  boost::asio::io_context io;
  std::optional<R> out;
  boost::asio::co_spawn(io, [&]() -> awaitable<void> { out = co_await make(); }, boost::asio::detached);
  io.run();
  return std::move(*out);
}

Qso qso(const std::string& id, int64_t ts) {
  Qso q;
  q.id = id;
  q.ts = ts;
  q.call = "K" + id;
  q.band = "20m";
  q.mode = "RTTY";
  return q;
}

// A reply written as text (a whole log), read back as a document.
Reply document(const TextReply& text) {
  if (!text) return zuv::Err{text.error()};
  return nlohmann::ordered_json::parse(*text);
}

class Commands : public TempAppDir {
 protected:
  AppDir app() const { return dir; }
  Reply list() { return run([&] { return log_list(app(), pool()); }); }
  Reply open(std::optional<std::string> id) { return document(run([&] { return log_open(app(), pool(), id); })); }
  Reply create(std::string name, std::optional<std::vector<Qso>> qsos = std::nullopt) {
    return document(run([&] { return log_create(app(), pool(), name, "general", std::nullopt, qsos); }));
  }
  Reply op(std::string id, LogOp o) { return run([&] { return log_op(app(), pool(), id, o); }); }
  Reply del(std::string id) { return run([&] { return log_delete(app(), pool(), id); }); }
  Reply meta(std::string id, std::optional<std::string> name, std::optional<std::string> contest,
             std::optional<std::string> setup) {
    return run([&] { return log_update_meta(app(), pool(), id, name, contest, setup); });
  }
  std::string active() { return (*list())["active"].get<std::string>(); }
  fs::path file_of(const std::string& id) { return logs() / (id + ".json"); }
};

TEST_F(Commands, FirstListAndCreate) {
  auto l = list();
  ASSERT_TRUE(l.ok()) << l.error();
  ASSERT_EQ((*l)["logs"].size(), 1u);
  EXPECT_EQ((*l)["logs"][0]["name"], "Log 1");
  EXPECT_EQ((*l)["logs"][0]["count"], 0);
  EXPECT_TRUE((*l)["logs"][0]["firstTs"].is_null());
  std::string first = (*l)["active"];

  ASSERT_TRUE(create("Second").ok());
  auto c = create("   ");
  ASSERT_TRUE(c.ok()) << c.error();
  std::string id = (*c)["meta"]["id"];
  EXPECT_EQ((*c)["meta"]["name"], "Log 3");
  EXPECT_EQ((*c)["meta"]["setupId"], "");
  EXPECT_EQ((*c)["meta"]["contestId"], "general");
  EXPECT_EQ((*c)["qsos"], ordered_json::array());
  EXPECT_EQ(slurp(file_of(id)), "[]");
  EXPECT_EQ(active(), id);

  auto named = create("\xe3\x80\x80 Field  Day \t");
  EXPECT_EQ((*named)["meta"]["name"], "Field  Day");
}

TEST_F(Commands, CreateWithQsosAndOpen) {
  auto c = create("Import", std::vector<Qso>{qso("b", 5), qso("a", 3), qso("a", 9)});
  ASSERT_TRUE(c.ok());
  std::string id = (*c)["meta"]["id"];
  auto o = open(std::nullopt);
  ASSERT_TRUE(o.ok());
  EXPECT_EQ((*o)["qsos"].size(), 3u);  // stored as received, duplicates included
  EXPECT_EQ((*o)["meta"]["id"], id);
  auto l = list();
  const auto& entry = (*l)["logs"][1];
  EXPECT_EQ(entry["count"], 3);
  EXPECT_EQ(entry["firstTs"], 3);
  EXPECT_EQ(entry["lastTs"], 9);
}

TEST_F(Commands, OpenMovesTheActiveMarkOnlyWhenItChanges) {
  std::string first = active();
  std::string second = (*create("B"))["meta"]["id"];
  struct stat before {}, after {};
  ::stat((logs() / "index.json").c_str(), &before);
  ASSERT_TRUE(open(std::nullopt).ok());
  ASSERT_TRUE(open(second).ok());
  ::stat((logs() / "index.json").c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino);  // not rewritten

  auto o = open(first);
  ASSERT_TRUE(o.ok());
  EXPECT_EQ(active(), first);
  EXPECT_EQ((*open(std::nullopt))["meta"]["id"], first);
  EXPECT_EQ(open("log-404").error(), "no log log-404");
  EXPECT_EQ(active(), first);
}

TEST_F(Commands, Operations) {
  std::string id = active();
  EXPECT_EQ(*op(id, LogOpAdd{qso("a", 1)}), 1);  // creates the file
  EXPECT_EQ(*op(id, LogOpAdd{qso("b", 2)}), 2);
  EXPECT_EQ(*op(id, LogOpAdd{qso("a", 7)}), 2);  // already there
  EXPECT_EQ(*op(id, LogOpUpdate{qso("zz", 1)}), 2);
  Qso changed = qso("a", 1);
  changed.note = "";
  EXPECT_EQ(*op(id, LogOpUpdate{changed}), 2);
  auto stored = log_read_qsos(file_of(id));
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(stored->at(0), changed);
  EXPECT_EQ(*op(id, LogOpRemove{"b"}), 1);
  EXPECT_EQ(*op(id, LogOpClear{}), 0);
  EXPECT_EQ(slurp(file_of(id)), "[]");

  EXPECT_EQ(op("log-404", LogOpAdd{qso("x", 1)}).error(), "no log log-404");
  EXPECT_FALSE(fs::exists(file_of("log-404")));

  auto save = run([&] { return log_save(app(), pool(), id, std::vector<Qso>{qso("s", 1), qso("s", 1)}); });
  ASSERT_TRUE(save.ok());
  EXPECT_TRUE(save->is_null());
  EXPECT_EQ((*open(id))["qsos"].size(), 2u);
}

TEST_F(Commands, ConcurrentAddsAreAllStoredInLockOrder) {
  std::string id = active();
  boost::asio::io_context io;
  int answered = 0;
  for (int i = 0; i < 40; ++i)
    boost::asio::co_spawn(
        io,
        [&, i]() -> awaitable<void> {
          // Named first: this compiler mishandles non-trivial temporaries inside co_await.
          LogOp add = LogOpAdd{qso("q" + std::to_string(i), i)};
          auto r = co_await log_op(app(), pool(), id, std::move(add));
          if (r.ok()) ++answered;
        },
        boost::asio::detached);
  io.run();
  EXPECT_EQ(answered, 40);
  auto stored = log_read_qsos(file_of(id));
  ASSERT_EQ(stored->size(), 40u);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(stored->at(i).id, "q" + std::to_string(i));
}

TEST_F(Commands, Delete) {
  std::string first = active();
  std::string second = (*create("B"))["meta"]["id"];
  ASSERT_TRUE(op(second, LogOpAdd{qso("a", 1)}).ok());
  EXPECT_EQ(del(second).error(), "can't delete the open log — open another one first");
  EXPECT_TRUE(fs::exists(file_of(second)));

  ASSERT_TRUE(open(first).ok());
  spit(logs() / (second + ".json.deleted"), "older");
  auto d = del(second);
  ASSERT_TRUE(d.ok()) << d.error();
  EXPECT_TRUE(d->is_null());
  EXPECT_FALSE(fs::exists(file_of(second)));
  EXPECT_EQ(log_read_qsos(logs() / (second + ".json.deleted")).value().size(), 1u);  // replaced
  EXPECT_EQ((*list())["logs"].size(), 1u);
  EXPECT_EQ(del(second).error(), "no log " + second);

  std::string third = (*create("C"))["meta"]["id"];  // its file holds "[]"
  fs::remove(file_of(third));
  ASSERT_TRUE(open(first).ok());
  EXPECT_TRUE(del(third).ok());  // a missing file is no obstacle
}

TEST_F(Commands, DeleteThatCannotWriteTheIndexChangesNothing) {
  std::string first = active();
  std::string second = (*create("B"))["meta"]["id"];
  ASSERT_TRUE(op(second, LogOpAdd{qso("a", 1)}).ok());
  ASSERT_TRUE(open(first).ok());
  {
    zuv::test::FileOpsProbe probe;
    probe.refuse_temporary_of(logs() / "index.json", EACCES);
    EXPECT_FALSE(del(second).ok());
  }
  EXPECT_EQ((*list())["logs"].size(), 2u);
  EXPECT_EQ(log_read_qsos(file_of(second))->size(), 1u);  // still listed and still holding its QSO
}

// What each command leaves behind when a file cannot be written or read.
TEST_F(Commands, FailuresLeaveWhatTheyShould) {
  std::string id = active();
  ASSERT_TRUE(op(id, LogOpAdd{qso("a", 1)}).ok());

  {
    // The log's file cannot be replaced.
    zuv::test::FileOpsProbe probe;
    probe.refuse_temporary_of(file_of(id), EACCES);
    // log_op: the file keeps its content, the cached list keeps the change...
    const std::string failed = op(id, LogOpAdd{qso("b", 2)}).error();
    EXPECT_TRUE(zuv::test::is_temporary_write_error(failed, file_of(id), "Permission denied")) << failed;
    EXPECT_EQ(slurp(file_of(id)).find("\"b\""), std::string::npos);
    EXPECT_EQ((*open(id))["qsos"].size(), 2u);
    // ...log_save changes neither...
    auto save = run([&] { return log_save(app(), pool(), id, std::vector<Qso>{}); });
    EXPECT_TRUE(zuv::test::is_temporary_write_error(save.error(), file_of(id), "Permission denied")) << save.error();
    EXPECT_EQ((*open(id))["qsos"].size(), 2u);
  }
  // ...and the next successful write stores the earlier change too.
  EXPECT_EQ(*op(id, LogOpAdd{qso("c", 3)}), 3);
  EXPECT_EQ(log_read_qsos(file_of(id))->size(), 3u);

  // log_save of an empty list: the file holds "[]" and the cache the empty list.
  ASSERT_TRUE(run([&] { return log_save(app(), pool(), id, std::vector<Qso>{}); }).ok());
  EXPECT_EQ(slurp(file_of(id)), "[]");
  EXPECT_EQ(LOG_CACHE.entry->path, file_of(id));
  EXPECT_TRUE(LOG_CACHE.entry->qsos.empty());

  // log_op of an unknown log and log_update_meta of an unknown log touch nothing.
  struct stat before {}, after {};
  ::stat((logs() / "index.json").c_str(), &before);
  EXPECT_EQ(op("log-404", LogOpClear{}).error(), "no log log-404");
  EXPECT_EQ(meta("log-404", "x", std::nullopt, std::nullopt).error(), "no log log-404");
  ::stat((logs() / "index.json").c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(LOG_CACHE.entry->path, file_of(id));

  // log_create that cannot write the new log's file: the index and the cache stay as they were.
  auto fixed = [] { return int64_t{1800000000000}; };
  const std::string index_text = slurp(logs() / "index.json");
  {
    zuv::test::FileOpsProbe probe;
    probe.refuse_temporary_of(logs() / "log-1800000000000.json", EACCES);
    EXPECT_FALSE(log_create_locked(dir, "New", "general", std::nullopt, std::nullopt, fixed).ok());
  }
  EXPECT_EQ(slurp(logs() / "index.json"), index_text);
  EXPECT_EQ(LOG_CACHE.entry->path, file_of(id));

  // log_open of a log whose file cannot be parsed: the active mark stays.
  std::string other = (*create("Other"))["meta"]["id"];
  ASSERT_TRUE(open(id).ok());
  spit(file_of(other), "[");
  EXPECT_EQ(open(other).error(), "parse " + file_of(other).string() + ": EOF while parsing a list at line 1 column 1");
  EXPECT_EQ(active(), id);
  EXPECT_EQ(LOG_CACHE.entry->path, file_of(id));
}

// A write that the disk does not confirm (fsync fails) is reported, and the file keeps what it
// held: the log's file for an edit, index.json for a new log.
TEST_F(Commands, WriteThatIsNotOnTheDiskIsReported) {
  std::string id = active();
  ASSERT_TRUE(op(id, LogOpAdd{qso("a", 1)}).ok());
  const std::string log_text = slurp(file_of(id));
  const std::string index_text = slurp(logs() / "index.json");
  zuv::test::FileOpsProbe probe;
  probe.fail_when([](const std::string& step) { return step.starts_with("fsync ") && step.find(".tmp.") != std::string::npos; }, EIO);
  const std::string edited = op(id, LogOpAdd{qso("b", 2)}).error();
  EXPECT_TRUE(zuv::test::is_temporary_write_error(edited, file_of(id), "Input/output error")) << edited;
  EXPECT_EQ(slurp(file_of(id)), log_text);
  const std::string created = create("B").error();
  EXPECT_TRUE(created.starts_with("write " + logs().string()) && created.find(".json.tmp.") != std::string::npos &&
              created.ends_with(": Input/output error"))
      << created;
  EXPECT_EQ(slurp(logs() / "index.json"), index_text);
  for (auto& step : probe.steps()) EXPECT_FALSE(step.starts_with("rename ")) << step;
}

TEST_F(Commands, UpdateMeta) {
  std::string id = active();
  struct stat before {}, after {};
  ::stat((logs() / "index.json").c_str(), &before);
  ASSERT_TRUE(meta(id, "  ", std::nullopt, std::nullopt).ok());
  ::stat((logs() / "index.json").c_str(), &after);
  EXPECT_NE(before.st_ino, after.st_ino);  // rewritten even without a change
  EXPECT_EQ((*list())["logs"][0]["name"], "Log 1");
  ASSERT_TRUE(meta(id, " CQ WW ", "", "setup").ok());
  auto e = (*list())["logs"][0];
  EXPECT_EQ(e["name"], "CQ WW");
  EXPECT_EQ(e["contestId"], "");
  EXPECT_EQ(e["setupId"], "setup");
  EXPECT_EQ(meta("log-404", "x", std::nullopt, std::nullopt).error(), "no log log-404");
}

TEST_F(Commands, ListSummaries) {
  std::string first = active();
  // Out of time order: the smallest and the largest ts count, not the first and the last.
  ASSERT_TRUE(op(first, LogOpAdd{qso("a", 50)}).ok());
  ASSERT_TRUE(op(first, LogOpAdd{qso("b", 10)}).ok());
  ASSERT_TRUE(op(first, LogOpAdd{qso("c", 30)}).ok());
  std::string broken = (*create("Broken"))["meta"]["id"];
  std::string missing = (*create("Missing"))["meta"]["id"];
  ASSERT_TRUE(open(first).ok());
  spit(file_of(broken), "this is not JSON");
  fs::remove(file_of(missing));

  auto l = list();
  ASSERT_TRUE(l.ok()) << l.error();
  auto logs_ = (*l)["logs"];
  EXPECT_EQ(logs_[0]["count"], 3);
  EXPECT_EQ(logs_[0]["firstTs"], 10);
  EXPECT_EQ(logs_[0]["lastTs"], 50);
  EXPECT_EQ(logs_[1]["count"], 0);
  EXPECT_TRUE(logs_[1]["lastTs"].is_null());
  EXPECT_EQ(logs_[2]["count"], 0);
  EXPECT_EQ(open(broken).error(),
            "parse " + file_of(broken).string() + ": expected ident at line 1 column 2");
  {
    std::lock_guard lk(LOG_SUMMARY_CACHE.lock);
    EXPECT_EQ(LOG_SUMMARY_CACHE.by_id.count(missing), 0u);  // no stamp, nothing remembered
    EXPECT_EQ(LOG_SUMMARY_CACHE.by_id.count(broken), 1u);
  }

  // An unchanged stamp means the file is not read again: replace the content in place, same size,
  // and put the old modification time back.
  struct stat st {};
  ::stat(file_of(first).c_str(), &st);
  std::string text = slurp(file_of(first));
  spit(file_of(first), std::string(text.size(), ' '));
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, file_of(first).c_str(), times, 0), 0);
  EXPECT_EQ((*list())["logs"][0]["count"], 3);
  // A changed stamp reads the file again.
  times[1].tv_sec += 1;
  ASSERT_EQ(::utimensat(AT_FDCWD, file_of(first).c_str(), times, 0), 0);
  EXPECT_EQ((*list())["logs"][0]["count"], 0);
}

TEST_F(Commands, BadIdInTheIndex) {
  fs::create_directories(logs());
  spit(logs() / "index.json",
       R"({"active":"log-1","logs":[{"id":"log-1","name":"A","created":1},{"id":"a b","name":"B","created":2}]})");
  EXPECT_EQ(list().error(), "bad log id a b");
  EXPECT_TRUE(open("log-1").ok());
  EXPECT_EQ(op("a b", LogOpClear{}).error(), "bad log id a b");
  EXPECT_EQ(del("a b").error(), "bad log id a b");
  EXPECT_EQ((*parse_index(slurp(logs() / "index.json"))).logs.size(), 2u);  // the entry stays
}

TEST_F(Commands, CorruptIndexFailsEveryCommand) {
  fs::create_directories(logs());
  spit(logs() / "index.json", "{\"active\":\"x\",\"logs\":[}");
  const std::string want =
      "parse " + (logs() / "index.json").string() + ": expected value at line 1 column 23";
  EXPECT_EQ(list().error(), want);
  EXPECT_EQ(open(std::nullopt).error(), want);
  EXPECT_EQ(create("x").error(), want);
  EXPECT_EQ(op("x", LogOpClear{}).error(), want);
  EXPECT_EQ(del("x").error(), want);
  EXPECT_EQ(meta("x", "n", std::nullopt, std::nullopt).error(), want);
  EXPECT_EQ(slurp(logs() / "index.json"), "{\"active\":\"x\",\"logs\":[}");
}

TEST_F(Commands, AppDataDirFailure) {
  auto r = run([&] { return log_list(AppDir(zuv::Err{"no home folder"}), pool()); });
  EXPECT_EQ(r.error(), "app_data_dir: no home folder");
}

// log_open answers with the whole log, so no log grows beyond what one message to the page can
// carry: the change that would is refused, and the log stays as it was.
TEST_F(Commands, ALogNeverGrowsBeyondWhatCanBeOpened) {
  std::string id = active();
  auto bulky = [](const std::string& qid) {
    Qso q = qso(qid, 1);
    q.note = std::string(4u << 20, 'n');  // 4 MiB of note
    return q;
  };
  std::vector<Qso> near_full;
  while ((near_full.size() + 1) * (4u << 20) < zuv::limits::kMaxLogFileBytes) near_full.push_back(bulky(std::to_string(near_full.size())));
  ASSERT_TRUE(run([&] { return log_save(app(), pool(), id, near_full); }).ok());
  const std::string before = slurp(file_of(id));

  auto grown = op(id, LogOpAdd{bulky("over")});
  EXPECT_EQ(grown.error(), "write " + file_of(id).string() + ": File too large");
  EXPECT_EQ(slurp(file_of(id)), before);
  auto opened = open(id);
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ((*opened)["qsos"].size(), near_full.size());  // the refused QSO is not in the cache either
  EXPECT_EQ(*op(id, LogOpAdd{qso("small", 2)}), near_full.size() + 1);

  near_full.push_back(bulky("over"));
  auto saved = run([&] { return log_save(app(), pool(), id, near_full); });
  EXPECT_EQ(saved.error(), "write " + file_of(id).string() + ": File too large");
  auto created = create("Too big", near_full);
  EXPECT_EQ(created.error().rfind("write ", 0), 0u) << created.error();
  EXPECT_EQ((*list())["logs"].size(), 1u);
}

}  // namespace
