// The call-database loader: reads the list files in the folder, replaces the call store's
// known-calls list (always) and its pattern table (when the pattern file could be read), and reports
// what it read. Blocking: run it on the blocking pool.
#pragma once

#include <cstdint>
#include <filesystem>

#include "calldb/calldb_status.h"
#include "scp/scp_store.h"

namespace zuv {

inline constexpr const char* kLotwCsvFile = "lotw-user-activity.csv";
inline constexpr const char* kLotwTxtFile = "lotw.txt";
inline constexpr const char* kClubLogFile = "clublog-users.json.zip";
inline constexpr const char* kPatternFile = "patt3ch.lst";

// Never fails as a whole: a file that cannot be used is left out; only a damaged Club Log archive
// or list is reported, in `error`. `now_unix` sets the activity cutoff.
CallDbStatus calldb_load(const std::filesystem::path& folder, ScpStore& store, int64_t now_unix);
CallDbStatus calldb_load(const std::filesystem::path& folder, ScpStore& store);

}  // namespace zuv
