#include "log_storage/store.h"

#include "diskio/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "common/transfer_limits.h"

namespace zuv::logs {
namespace {

std::string os_error(int err) { return std::system_category().message(err); }

// log_open answers with the whole log, so a log file is no larger than one message can carry:
// larger files are refused rather than read, and no log is written beyond it.
constexpr off_t kMaxFileBytes = static_cast<off_t>(limits::kMaxLogFileBytes);
constexpr int kTooLarge = EFBIG;

std::string file_error(std::string_view what, const fs::path& p, int err) {
  return std::string(what) + " " + p.string() + ": " + os_error(err);
}

// The whole file, or the OS error number.
int read_whole_file(const fs::path& path, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > kMaxFileBytes) {
    ::close(fd);
    return kTooLarge;
  }
  if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return err;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    if (out.size() > static_cast<size_t>(kMaxFileBytes)) {
      ::close(fd);
      return kTooLarge;
    }
  }
  ::close(fd);
  return 0;
}

// The path with its extension replaced: "a/qsos.json" + "json.migrated" -> "a/qsos.json.migrated".
fs::path with_extension(fs::path p, std::string_view ext) {
  p.replace_extension(ext);
  return p;
}

// Whether the index file on disk lists the log `id`.
bool index_on_disk_lists(const fs::path& index_path, const std::string& id) {
  std::string text;
  if (read_whole_file(index_path, text) != 0) return false;
  auto index = parse_index(text);
  if (!index) return false;
  for (const LogMeta& m : index->logs)
    if (m.id == id) return true;
  return false;
}

}  // namespace

Result<fs::path> resolve_app_data_dir(const Result<fs::path>& shell_app_data_dir) {
  if (!shell_app_data_dir) return Err{"app_data_dir: " + shell_app_data_dir.error()};
  return shell_app_data_dir.value();
}

Result<fs::path> logs_dir(const fs::path& app_dir) {
  fs::path dir = app_dir / "logs";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return Err{"create " + dir.string() + ": " + ec.message()};
  return dir;
}

Result<fs::path> log_file_path(const fs::path& logs_folder, std::string_view id) {
  bool ok = !id.empty();
  for (char c : id)
    ok = ok && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-');
  if (!ok) return Err{"bad log id " + std::string(id)};
  return logs_folder / (std::string(id) + ".json");
}

std::string new_log_id(const Index& index, int64_t now_ms) {
  int64_t n = now_ms;
  for (;;) {
    std::string id = "log-" + std::to_string(n);
    bool taken = false;
    for (const LogMeta& m : index.logs)
      if (m.id == id) {
        taken = true;
        break;
      }
    if (!taken) return id;
    ++n;
  }
}

Result<bool> file_exists(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  return Err{file_error("read", path, errno)};
}

Result<std::vector<Qso>> log_read_qsos(const fs::path& path) {
  auto exists = file_exists(path);
  if (!exists) return Err{exists.error()};
  if (!*exists) return std::vector<Qso>{};
  std::string text;
  if (int err = read_whole_file(path, text); err != 0) return Err{file_error("read", path, err)};
  auto qsos = parse_qsos(text);
  if (!qsos) return Err{"parse " + path.string() + ": " + qsos.error()};
  return qsos;
}

Status log_write_qsos(const fs::path& path, const std::vector<Qso>& qsos, bool* too_large) {
  return log_write_qsos_text(path, qsos_to_text(qsos), too_large);
}

Status log_write_qsos_text(const fs::path& path, std::string_view text, bool* too_large) {
  bool refused = text.size() > static_cast<size_t>(kMaxFileBytes);
  if (too_large) *too_large = refused;
  if (refused) return Err{file_error("write", path, kTooLarge)};
  return write_file_atomic(path, text);
}

Status log_write_index(const fs::path& logs_folder, const Index& index) {
  std::string text;
  try {
    text = index_to_text(index);
  } catch (const std::exception& e) {
    return Err{std::string("serialize: ") + e.what()};
  }
  return write_file_atomic(logs_folder / "index.json", text);
}

Result<LoadedStore> log_store_load(const fs::path& app_dir, MillisClock clock) {
  auto folder = logs_dir(app_dir);
  if (!folder) return Err{folder.error()};
  LoadedStore store{*folder, {}};
  fs::path index_path = store.logs_folder / "index.json";

  auto index_exists = file_exists(index_path);
  if (!index_exists) return Err{index_exists.error()};
  if (*index_exists) {
    std::string text;
    if (int err = read_whole_file(index_path, text); err != 0)
      return Err{file_error("read", index_path, err)};
    auto index = parse_index(text);
    if (!index) return Err{"parse " + index_path.string() + ": " + index.error()};
    store.index = std::move(index).value();
  }

  bool changed = false;
  std::optional<fs::path> migrated_from;  // the old single log, moved aside once the index names it
  std::optional<fs::path> new_log_file;   // removed again when the index cannot be written
  if (store.index.logs.empty()) {
    std::string id = new_log_id(store.index, clock());
    std::string name = "Log 1";
    fs::path legacy = app_dir / "qsos.json";
    auto legacy_exists = file_exists(legacy);
    if (!legacy_exists) return Err{legacy_exists.error()};
    if (*legacy_exists) {
      auto qsos = log_read_qsos(legacy);
      if (!qsos) return Err{qsos.error()};
      auto path = log_file_path(store.logs_folder, id);
      if (!path) return Err{path.error()};
      if (Status s = log_write_qsos(*path, *qsos); !s) return Err{s.error()};
      name = "Log (before named logs)";
      migrated_from = legacy;
      new_log_file = *path;
    }
    store.index.logs.push_back(LogMeta{id, name, "", "", clock()});
    store.index.active = id;
    changed = true;
  }

  bool active_found = false;
  for (const LogMeta& m : store.index.logs) active_found = active_found || m.id == store.index.active;
  if (!active_found) {
    store.index.active = store.index.logs.front().id;
    changed = true;
  }

  if (changed) {
    if (Status s = log_write_index(store.logs_folder, store.index); !s) {
      // The migrated copy is referenced by nothing, unless the index did reach the disk and only
      // flushing its folder failed; the old file is still in place for the next try.
      if (new_log_file && !index_on_disk_lists(index_path, store.index.logs.front().id)) {
        std::error_code ec;
        fs::remove(*new_log_file, ec);
      }
      return Err{s.error()};
    }
  }
  if (migrated_from) {
    // Only now that the index names the migrated log; a failure leaves the old file, which is not
    // migrated again because the index has a log.
    std::error_code ec;
    fs::rename(*migrated_from, with_extension(*migrated_from, "json.migrated"), ec);
  }
  return store;
}

Result<std::vector<Qso>*> log_cache_get(LogCache& cache, const fs::path& path) {
  if (cache.entry && cache.entry->path == path) return &cache.entry->qsos;
  auto qsos = log_read_qsos(path);
  if (!qsos) return Err{qsos.error()};
  cache.entry = LogCacheEntry{path, std::move(qsos).value()};
  return &cache.entry->qsos;
}

void log_cache_put(LogCache& cache, const fs::path& path, std::vector<Qso> qsos) {
  cache.entry = LogCacheEntry{path, std::move(qsos)};
}

}  // namespace zuv::logs
