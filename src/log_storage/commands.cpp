/*
 * Carries out the log commands on the files in the application data folder. The coroutines at the
 * end pass their arguments through run_locked, which holds LOG_INDEX_LOCK while the matching
 * *_locked function runs on the pool. Those functions load the store anew, check the id, do the
 * file work and return a reply or the first error. The loaded index is a private copy: a change to
 * it lasts only once log_write_index succeeds. LOG_CACHE and LOG_SUMMARY_CACHE outlive a command
 * and have their own locks, taken inside the index lock.
 */
#include "log_storage/commands.h"

#include <sys/stat.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdio>
#include <exception>

#include "log_storage/store.h"
#include "log_storage/summary_cache.h"

namespace zuv::logs {
namespace {

using nlohmann::ordered_json;


// Returns a pointer into index.logs, or null for an unknown id. Adding or erasing entries makes
// the pointer invalid.
LogMeta* find_log(Index& index, const std::string& id) {
  for (LogMeta& m : index.logs)
    if (m.id == id) return &m;
  return nullptr;
}

std::string no_log(const std::string& id) { return "no log " + id; }

// Identifies the file's present state by modification time, size and inode, so a rewritten or
// replaced file gives a different stamp even when its size is the same. None when stat fails.
std::optional<FileStamp> stamp_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileStamp{st.st_mtim.tv_sec, st.st_mtim.tv_nsec, static_cast<uint64_t>(st.st_size),
                   static_cast<uint64_t>(st.st_ino)};
}

LogSummary summarise(const fs::path& path) {
  LogSummary s;
  auto qsos = log_read_qsos(path);
  if (!qsos) return s;  // listed with count 0 and no dates
  s.count = qsos->size();
  for (const Qso& q : *qsos) {
    // The list need not be in time order, so the smallest and largest are sought: times 30, 10, 20
    // give 10 and 30.
    if (!s.firstTs || q.ts < *s.firstTs) s.firstTs = q.ts;
    if (!s.lastTs || q.ts > *s.lastTs) s.lastTs = q.ts;
  }
  return s;
}

// A reply's room for the frame around it, so that the bridge need not copy a whole log.
constexpr size_t kFrameRoom = 64;

// Runs the work on the blocking pool while LOG_INDEX_LOCK is held. Nothing thrown escapes.
template <class F, class R = std::invoke_result_t<F&, const fs::path&>>
boost::asio::awaitable<R> run_locked(const AppDir& app_dir, boost::asio::thread_pool& pool, F work) {
  auto dir = resolve_app_data_dir(app_dir);
  if (!dir) co_return Err{dir.error()};
  // The guard lives in this coroutine's frame, so the lock stays held while the job runs on the
  // pool and is released when the coroutine ends.
  auto guard = co_await LOG_INDEX_LOCK.lock();
  // The job may capture by reference because this coroutine stays suspended, with its locals
  // alive, until the job has finished.
  std::optional<R> out = co_await boost::asio::co_spawn(
      pool,
      [&]() -> boost::asio::awaitable<std::optional<R>> {
        try {
          co_return work(*dir);
        } catch (const std::exception& e) {
          // An exception from the work becomes an ordinary error reply carrying its what() text.
          co_return R(Err{e.what()});
        }
      },
      boost::asio::use_awaitable);
  // Both ways out of the job supply a value, so out is set here.
  co_return std::move(*out);
}

}  // namespace

// Reads a log's file only when no cached summary matches its present stamp. A file that cannot be
// read is still listed, but an id that gives no path fails the whole list.
Reply log_list_locked(const fs::path& app_dir, MillisClock clock) {
  auto store = log_store_load(app_dir, clock);
  if (!store) return Err{store.error()};
  ordered_json logs = ordered_json::array();
  for (const LogMeta& m : store->index.logs) {
    auto path = log_file_path(store->logs_folder, m.id);
    if (!path) return Err{path.error()};
    // Taken before the file is read. If the file changes in between, the summary is stored under
    // the older stamp, and the next listing sees a mismatch and reads again.
    std::optional<FileStamp> stamp = stamp_of(*path);
    std::optional<LogSummary> known;
    if (stamp) {
      // Held only for the lookup, which copies the summary out; reading a whole file below happens
      // without this lock.
      std::lock_guard lk(LOG_SUMMARY_CACHE.lock);
      auto it = LOG_SUMMARY_CACHE.by_id.find(m.id);
      if (it != LOG_SUMMARY_CACHE.by_id.end() && it->second.stamp == *stamp) known = it->second;
    }
    if (!known) {
      known = summarise(*path);
      // Without a stamp a later listing could not tell whether the summary still holds, so it is
      // used once and not stored.
      if (stamp) {
        known->stamp = *stamp;
        std::lock_guard lk(LOG_SUMMARY_CACHE.lock);
        LOG_SUMMARY_CACHE.by_id[m.id] = *known;
      }
    }
    logs.push_back(to_json(LogListEntry{m, known->count, known->firstTs, known->lastTs}));
  }
  ordered_json reply;
  reply["active"] = store->index.active;
  reply["logs"] = std::move(logs);
  return reply;
}

TextReply log_open_locked(const fs::path& app_dir, const std::optional<std::string>& id, MillisClock clock) {
  auto store = log_store_load(app_dir, clock);
  if (!store) return Err{store.error()};
  std::string target = id ? *id : store->index.active;
  // Points into the loaded index. It stays valid below because only the active mark changes, not
  // the list.
  const LogMeta* meta = find_log(store->index, target);
  if (!meta) return Err{no_log(target)};
  auto path = log_file_path(store->logs_folder, target);
  if (!path) return Err{path.error()};
  std::string reply;
  {
    // Held until the text is built, because the result refers to the list inside the cache and not
    // to a copy of it.
    std::lock_guard cache_lock(LOG_CACHE.lock);
    auto qsos = log_cache_get(LOG_CACHE, *path);
    if (!qsos) return Err{qsos.error()};
    reply = log_file_text(*meta, **qsos, kFrameRoom);
  }
  // Opening the log that is already active writes nothing. When the mark does move, a failed index
  // write gives an error and the prepared text is dropped.
  if (target != store->index.active) {
    store->index.active = target;
    if (Status s = log_write_index(store->logs_folder, store->index); !s) return Err{s.error()};
  }
  return reply;
}

// Writes the log's file before the index. If the file write fails, the index is untouched; if the
// index write fails, the new file stays on disk but is not listed.
TextReply log_create_locked(const fs::path& app_dir, const std::string& name, const std::string& contest_id,
                            const std::optional<std::string>& setup_id, std::optional<std::vector<Qso>> qsos,
                            MillisClock clock) {
  auto store = log_store_load(app_dir, clock);
  if (!store) return Err{store.error()};
  LogMeta meta;
  meta.id = new_log_id(store->index, clock());
  meta.name = trim_unicode(name);
  // A blank name is numbered from the list's length: with two logs listed it becomes Log 3. After
  // a deletion a number can come up again, which is allowed because logs are told apart by id.
  if (meta.name.empty()) meta.name = "Log " + std::to_string(store->index.logs.size() + 1);
  meta.contestId = contest_id;
  meta.setupId = setup_id.value_or("");
  meta.created = clock();
  auto path = log_file_path(store->logs_folder, meta.id);
  if (!path) return Err{path.error()};
  std::vector<Qso> list = std::move(qsos).value_or(std::vector<Qso>{});
  // The reply holds the file's text: written once, stored from there.
  size_t qsos_at = 0;
  std::string reply = log_file_text(meta, list, kFrameRoom, &qsos_at);
  // A view into reply, from the opening bracket on. For an empty log it is []} and dropping the
  // last byte leaves [], the file's text. reply must not change before the write below.
  std::string_view file_text = std::string_view(reply).substr(qsos_at);
  file_text.remove_suffix(1);  // the reply's closing brace
  if (Status s = log_write_qsos_text(*path, file_text); !s) return Err{s.error()};
  {
    std::lock_guard cache_lock(LOG_CACHE.lock);
    // The list is given away only now, after its text has been made; nothing below reads it.
    log_cache_put(LOG_CACHE, *path, std::move(list));
  }
  store->index.logs.push_back(meta);
  store->index.active = meta.id;
  if (Status s = log_write_index(store->logs_folder, store->index); !s) return Err{s.error()};
  return reply;
}

// Arguments that are none leave their field alone. The index is written even when nothing changed.
Reply log_update_meta_locked(const fs::path& app_dir, const std::string& id,
                             const std::optional<std::string>& name,
                             const std::optional<std::string>& contest_id,
                             const std::optional<std::string>& setup_id, MillisClock clock) {
  auto store = log_store_load(app_dir, clock);
  if (!store) return Err{store.error()};
  LogMeta* meta = find_log(store->index, id);
  if (!meta) return Err{no_log(id)};
  if (name) {
    std::string trimmed = trim_unicode(*name);
    // A name of only white space is ignored without an error, so a log never loses its name this
    // way. The contest and setup ids, in contrast, may be set to empty text.
    if (!trimmed.empty()) meta->name = std::move(trimmed);
  }
  if (contest_id) meta->contestId = *contest_id;
  if (setup_id) meta->setupId = *setup_id;
  if (Status s = log_write_index(store->logs_folder, store->index); !s) return Err{s.error()};
  return ordered_json(nullptr);
}

Reply log_op_locked(const fs::path& app_dir, const std::string& id, const LogOp& op, MillisClock clock) {
  auto store = log_store_load(app_dir, clock);
  if (!store) return Err{store.error()};
  if (!find_log(store->index, id)) return Err{no_log(id)};
  auto path = log_file_path(store->logs_folder, id);
  if (!path) return Err{path.error()};
  // Held to the end of the function: the cached list is changed in place, written and counted, and
  // nobody may see or replace it in between.
  std::lock_guard cache_lock(LOG_CACHE.lock);
  auto qsos = log_cache_get(LOG_CACHE, *path);
  if (!qsos) return Err{qsos.error()};
  // An operation that has no effect, such as adding an id already present, is not reported; the
  // list is still written and its unchanged size returned.
  apply_log_op(**qsos, op);
  // On a failed write the file keeps its content and the cached list keeps the change, which the
  // next successful write of this log stores. A change that would make the log too large to open
  // is refused instead: the cache is dropped, so the next command reads the file as it was.
  bool too_large = false;
  if (Status s = log_write_qsos(*path, **qsos, &too_large); !s) {
    if (too_large) LOG_CACHE.entry.reset();
    return Err{s.error()};
  }
  return ordered_json((*qsos)->size());
}

Reply log_save_locked(const fs::path& app_dir, const std::string& id, const std::vector<Qso>& qsos,
                      MillisClock clock) {
  auto store = log_store_load(app_dir, clock);
  if (!store) return Err{store.error()};
  if (!find_log(store->index, id)) return Err{no_log(id)};
  auto path = log_file_path(store->logs_folder, id);
  if (!path) return Err{path.error()};
  // The file comes first, so a failed write leaves the cache as it was and the cache never gets a
  // list that this command could not store.
  if (Status s = log_write_qsos(*path, qsos); !s) return Err{s.error()};
  {
    std::lock_guard cache_lock(LOG_CACHE.lock);
    log_cache_put(LOG_CACHE, *path, qsos);
  }
  return ordered_json(nullptr);
}

Reply log_delete_locked(const fs::path& app_dir, const std::string& id, MillisClock clock) {
  auto store = log_store_load(app_dir, clock);
  if (!store) return Err{store.error()};
  // Refused so that the index's active mark keeps naming a listed log.
  if (id == store->index.active) return Err{"can't delete the open log — open another one first"};
  size_t before = store->index.logs.size();
  std::erase_if(store->index.logs, [&](const LogMeta& m) { return m.id == id; });
  // An unchanged length means no entry had this id; nothing has been written yet.
  if (store->index.logs.size() == before) return Err{no_log(id)};
  auto path = log_file_path(store->logs_folder, id);
  if (!path) return Err{path.error()};
  // The index first: if it cannot be written nothing has changed. Only then is the file moved
  // aside (a failed move leaves it where it was, no longer listed).
  if (Status s = log_write_index(store->logs_folder, store->index); !s) return Err{s.error()};
  // The content is kept under another name: a.json becomes a.json.deleted. An earlier file of that
  // name is replaced by the rename.
  fs::path aside = *path;
  aside.replace_extension("json.deleted");
  ::rename(path->c_str(), aside.c_str());
  return ordered_json(nullptr);
}

// These coroutines take their arguments by value, so the arguments live in the coroutine's frame
// and the lambdas can refer to them while the job runs on another thread. The *_locked functions
// get their default clock.
boost::asio::awaitable<Reply> log_list(AppDir app_dir, boost::asio::thread_pool& pool) {
  co_return co_await run_locked(app_dir, pool, [](const fs::path& dir) { return log_list_locked(dir); });
}

boost::asio::awaitable<TextReply> log_open(AppDir app_dir, boost::asio::thread_pool& pool,
                                           std::optional<std::string> id) {
  co_return co_await run_locked(app_dir, pool, [&](const fs::path& dir) { return log_open_locked(dir, id); });
}

boost::asio::awaitable<TextReply> log_create(AppDir app_dir, boost::asio::thread_pool& pool, std::string name,
                                             std::string contest_id, std::optional<std::string> setup_id,
                                             std::optional<std::vector<Qso>> qsos) {
  co_return co_await run_locked(app_dir, pool, [&](const fs::path& dir) {
    // The list can be moved out because run_locked calls the work once; a large import is then not
    // copied on its way in.
    return log_create_locked(dir, name, contest_id, setup_id, std::move(qsos));
  });
}

boost::asio::awaitable<Reply> log_update_meta(AppDir app_dir, boost::asio::thread_pool& pool,
                                              std::string id, std::optional<std::string> name,
                                              std::optional<std::string> contest_id,
                                              std::optional<std::string> setup_id) {
  co_return co_await run_locked(app_dir, pool, [&](const fs::path& dir) {
    return log_update_meta_locked(dir, id, name, contest_id, setup_id);
  });
}

boost::asio::awaitable<Reply> log_op(AppDir app_dir, boost::asio::thread_pool& pool, std::string id, LogOp op) {
  co_return co_await run_locked(app_dir, pool, [&](const fs::path& dir) { return log_op_locked(dir, id, op); });
}

boost::asio::awaitable<Reply> log_save(AppDir app_dir, boost::asio::thread_pool& pool, std::string id,
                                       std::vector<Qso> qsos) {
  // The list stays in this frame and is passed by reference, so it must not be moved from before
  // the job ends.
  co_return co_await run_locked(app_dir, pool, [&](const fs::path& dir) { return log_save_locked(dir, id, qsos); });
}

boost::asio::awaitable<Reply> log_delete(AppDir app_dir, boost::asio::thread_pool& pool, std::string id) {
  co_return co_await run_locked(app_dir, pool, [&](const fs::path& dir) { return log_delete_locked(dir, id); });
}

}  // namespace zuv::logs
