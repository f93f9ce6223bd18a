// What log_list remembers of each log file, so that only files changed since the last call are
// read again. Process-wide, in memory only; entries are added or replaced, never removed.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace zuv::logs {

// Identifies a file's content: last-write time and size (and the file's inode, since every write
// replaces the file), compared only for equality.
struct FileStamp {
  int64_t mtime_sec = 0;
  int64_t mtime_nsec = 0;
  uint64_t size = 0;
  uint64_t inode = 0;
  bool operator==(const FileStamp&) const = default;
};

struct LogSummary {
  FileStamp stamp;
  uint64_t count = 0;
  std::optional<int64_t> firstTs;
  std::optional<int64_t> lastTs;
};

// A short ordinary lock, never held across a wait or a file read.
struct LogSummaryCache {
  std::mutex lock;
  std::unordered_map<std::string, LogSummary> by_id;
};

inline LogSummaryCache& LOG_SUMMARY_CACHE = *new LogSummaryCache;  // never destroyed, like the log locks

}  // namespace zuv::logs
