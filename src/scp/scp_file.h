// Loading a file of the MASTER.SCP format into the call store.
#pragma once

#include <cstdint>
#include <string>

#include "common/result.h"
#include "scp/scp_store.h"

namespace zuv {

// Blocking: run it on the blocking pool. Reads the file as UTF-8, cuts it with the line rule and
// replaces the SCP list, then the source ("file:" and the path as given), then the date. A missing,
// unreadable, oversized or non-UTF-8 file fails with the cause alone and changes nothing. A file
// without a valid line empties the list.
Status scp_load_file_task(ScpStore& store, const std::string& path);

// "YYYY-MM-DD" of a count of seconds since 1970-01-01 UTC.
std::string date_text_from_unix(int64_t seconds);

// Files larger than this are refused: a real MASTER.SCP is well under a megabyte.
inline constexpr uint64_t kMaxScpFileBytes = 64ull << 20;

}  // namespace zuv
