// Files named by the page. A path that a command argument carries is opened only through here, so
// that every command refuses the same things the same way:
// - a NUL inside the path (the system would cut the path there and open another file);
// - anything that is not a regular file: a FIFO or a device is opened without blocking and then
//   refused, since reading one could hold a thread of the blocking pool for ever.
// Errors are the cause alone ("path contains a NUL character", "not a regular file", the system's
// text); callers put "read {path}: " or "write {path}: " in front, as their commands do.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/result.h"

namespace zuv::diskio {

// A file descriptor that closes itself.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();
  int get() const { return fd_; }
  int release();

 private:
  int fd_ = -1;
};

// "path contains a NUL character" for such a path; paths that are not opened as files (folders
// handed to the file manager) are checked with this alone.
Status check_page_path(std::string_view path);

enum class OpenFor {
  read,     // an existing file
  replace,  // created when missing, emptied once it is known to be a regular file
  append,   // created when missing, written at its end
};

// A blocking descriptor of the regular file at path. A folder is refused with the system's
// "Is a directory".
Result<UniqueFd> open_page_file(const std::string& path, OpenFor mode);

// The whole file, at most max_bytes ("file too large ({n} bytes)").
Result<std::string> read_page_file(const std::string& path, size_t max_bytes);

// Creates the file or replaces its whole content; the folder must exist. No temporary file: for
// files the operator picked, whose folder may not let us create one.
Status write_page_file(const std::string& path, std::string_view data);

// Appends to the file, creating it when missing.
Status append_page_file(const std::string& path, std::string_view data);

}  // namespace zuv::diskio
