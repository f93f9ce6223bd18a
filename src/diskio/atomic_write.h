// The one way the program replaces a file's content: the new content goes to a temporary file
// beside the target, is flushed to the disk, and only then renamed over the target; the folder is
// flushed so that the rename itself survives a power cut. A failure at any step removes the
// temporary file, leaves the target as it was and answers with "write {tmp}: {reason}" or
// "rename to {target}: {reason}".
//
// Every write has a temporary file of its own, "<base>.<random>", created exclusively (never
// through a link, never a file or FIFO that someone put there first) with the target's
// permissions. Two writers of one target therefore never share a file, and a name planted in the
// folder is never opened: the writer takes another. The rename replaces whatever holds the target's
// name (a link is replaced, not followed).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace zuv::diskio {

namespace fs = std::filesystem;

// Writes through "<target>.tmp.<random>".
Status write_file_atomic(const fs::path& target, std::string_view data);

// Writes through "<tmp_base>.<random>" of the caller's choice (downloads use "<stem>.part").
Status write_file_atomic_via(const fs::path& target, const fs::path& tmp_base, std::string_view data);

// The reason alone ("No space left on device") of a failure text of write_file_atomic(target, …):
// for callers whose own texts name the target instead of the temporary file.
std::string atomic_write_reason(const std::string& error, const fs::path& target);

// Six letters and digits from the system's random source: the unique part of a temporary name.
std::string random_name_part();

// Writes all of `data` to `fd` (through file_ops(), again after EINTR): 0, or the errno.
int write_all(int fd, std::string_view data);

// Creates a new file for writing, exclusively: a name that exists in any form (a file, a link,
// a FIFO) fails with EEXIST and is left alone. Answers the descriptor, or -1 with errno set.
// Goes through file_ops(), so tests see and steer it like the atomic writer's steps.
int create_exclusive(const fs::path& path, mode_t mode = 0644);

// Flushes a folder after a rename. File systems that cannot flush a folder (EINVAL, EBADF) and
// folders that are writable without being readable (EACCES) are no failure: the rename is done.
// Answers 0 or the OS error number.
int sync_folder(const fs::path& folder);

// The operating-system calls the writers make (the atomic writer and the recorder's files), as
// plain function pointers. Tests put their own in place to see the order of the steps, to make one
// of them fail or to hold one back; the program never changes them. Each follows its system call:
// -1 with errno set on failure.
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
