// Reading and writing the small text files of the interface (macro sets, button sets, ADIF).
// Blocking: run these on the blocking pool.
#pragma once

#include <string>

#include "common/result.h"

namespace zuv::files {

// Largest file read whole for the page.
inline constexpr uint64_t kMaxTextFileBytes = 64ull << 20;

// The whole file as bytes; "read {path}: {cause}".
Result<std::string> read_file_bytes(const std::string& path);
// The whole file as UTF-8 text (a byte-order mark is kept); a file that is not valid UTF-8 fails
// with "read {path}: stream did not contain valid UTF-8".
Result<std::string> read_file_text(const std::string& path);
// Creates or replaces the file with `content`; the folder must exist. "write {path}: {cause}".
Status save_file_text(const std::string& path, const std::string& content);

}  // namespace zuv::files
