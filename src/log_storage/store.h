// The logs folder: index.json naming every log and the open one, one compact JSON file of QSOs per
// log, atomic rewrites, bringing the store up on every command (first log, migration of the old
// single log file, repair of the open-log mark), the two process-wide locks and the one-log cache.
//
// Locking: LOG_INDEX_LOCK is an asynchronous FIFO mutex; a command waits for it without holding a
// thread, then runs its whole file work as one job on the blocking pool while holding it.
// LOG_CACHE is only ever taken while LOG_INDEX_LOCK is held, inside that job, so its ordinary mutex
// never waits; it exists to make the ownership explicit.
#pragma once

#include "diskio/atomic_write.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "runtime/async_mutex.h"
#include "log_storage/records.h"
#include "log_storage/text.h"

namespace zuv::logs {

namespace fs = std::filesystem;

// The shell's folder, or "app_data_dir: {}" with the shell's error text.
Result<fs::path> resolve_app_data_dir(const Result<fs::path>& shell_app_data_dir);

// "logs" in the application data folder, created with its missing parents ("create {}: {}").
Result<fs::path> logs_dir(const fs::path& app_dir);

// The logs folder joined with "<id>.json". Only A-Z, a-z, 0-9 and '-' are allowed, and the id
// must not be empty: otherwise "bad log id {}".
Result<fs::path> log_file_path(const fs::path& logs_folder, std::string_view id);

// "log-<now_ms>", raised by 1 until no entry of the index has that id.
std::string new_log_id(const Index& index, int64_t now_ms);

// Whether the file exists. A failure to find out (other than absence) is "read {}: {}": such a
// file is never taken for a missing one.
Result<bool> file_exists(const fs::path& path);

// The QSOs of a log file; an empty list when the file does not exist. "read {}: {}", "parse {}: {}".
Result<std::vector<Qso>> log_read_qsos(const fs::path& path);
// The QSOs as one compact array, through write_file_atomic. A log whose text would be larger than
// limits::kMaxLogFileBytes (what log_open can send) is not written: "write {path}: File too large",
// and *too_large (when given) tells that refusal from a failed write. Reads refuse such files too.
Status log_write_qsos(const fs::path& path, const std::vector<Qso>& qsos, bool* too_large = nullptr);
// The same for the QSOs' text already written (qsos_to_text).
Status log_write_qsos_text(const fs::path& path, std::string_view text, bool* too_large = nullptr);
// index.json in the logs folder, pretty, through write_file_atomic. "serialize: {}" and those of
// write_file_atomic.
Status log_write_index(const fs::path& logs_folder, const Index& index);

// Log files and the index are replaced through "<name>.json.tmp.XXXXXX" by the program's atomic
// writer, a temporary file of each write's own.
using diskio::write_file_atomic;

struct LoadedStore {
  fs::path logs_folder;
  Index index;
};

// Brings the store up: the logs folder, index.json read (never overwritten when it cannot be read
// or parsed), the first log created when there is none (from the old "qsos.json" when present),
// `active` repaired when it names no log; index.json is written only when it changed.
Result<LoadedStore> log_store_load(const fs::path& app_dir, MillisClock clock = unix_millis_now);

// The one cached log.
struct LogCacheEntry {
  fs::path path;
  std::vector<Qso> qsos;
};

struct LogCache {
  std::mutex lock;
  std::optional<LogCacheEntry> entry;
};

// With cache.lock held: the cached list of that file (which the caller may change in place), read
// into the cache when another file is cached. A read error leaves the cache as it was.
Result<std::vector<Qso>*> log_cache_get(LogCache& cache, const fs::path& path);
void log_cache_put(LogCache& cache, const fs::path& path, std::vector<Qso> qsos);

// The process-wide locks. Order: LOG_INDEX_LOCK, then LOG_CACHE; released in reverse order.
// Never destroyed: a command still waiting or working when the process ends must not meet them
// half torn down.
inline AsyncMutex& LOG_INDEX_LOCK = *new AsyncMutex;
inline LogCache& LOG_CACHE = *new LogCache;

}  // namespace zuv::logs
