// The one way the program replaces a file's content: the new content goes to a temporary file
// beside the target, is flushed to the disk, and only then renamed over the target; the folder is
// flushed so that the rename itself survives a power cut. A failure at any step leaves the target
// as it was and answers with "write {tmp}: {reason}" or "rename to {target}: {reason}".
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace zuv::diskio {

namespace fs = std::filesystem;

// Writes through "<target>.tmp".
Status write_file_atomic(const fs::path& target, std::string_view data);

// Writes through a temporary file of the caller's choice (downloads use "<target>.part").
Status write_file_atomic_via(const fs::path& target, const fs::path& tmp, std::string_view data);

// Flushes a folder after a rename. File systems that cannot flush a folder (EINVAL, EBADF) and
// folders that are writable without being readable (EACCES) are no failure: the rename is done.
// Answers 0 or the OS error number.
int sync_folder(const fs::path& folder);

// The operating-system calls the writer makes, as plain function pointers. Tests put their own
// in place to see the order of the steps and to make one of them fail; the program never changes
// them. Each follows its system call: -1 with errno set on failure.
struct FileOps {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*write)(int fd, const void* data, size_t n);
  int (*fsync)(int fd);
  int (*close)(int fd);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
};
FileOps& file_ops();
FileOps system_file_ops();

}  // namespace zuv::diskio
