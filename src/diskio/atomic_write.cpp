#include "diskio/atomic_write.h"

#include "diskio/page_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace zuv::diskio {

FileOps system_file_ops() {
  return FileOps{
      [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
      [](int fd, const void* data, size_t n) { return ::write(fd, data, n); },
      [](int fd) { return ::fsync(fd); },
      [](int fd) { return ::close(fd); },
      [](const char* from, const char* to) { return ::rename(from, to); },
      [](const char* path) { return ::unlink(path); },
  };
}

FileOps& file_ops() {
  static FileOps ops = system_file_ops();
  return ops;
}

namespace {

std::string file_error(std::string_view what, const fs::path& p, int err) {
  return std::string(what) + " " + p.string() + ": " + std::system_category().message(err);
}

int write_all_and_sync(const fs::path& path, std::string_view data) {
  const FileOps& ops = file_ops();
  int fd = ops.open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ops.write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ops.close(fd);
      return err;
    }
    done += static_cast<size_t>(n);
  }
  if (ops.fsync(fd) != 0) {
    int err = errno;
    ops.close(fd);
    return err;
  }
  if (ops.close(fd) != 0) return errno;
  return 0;
}

}  // namespace

int sync_folder(const fs::path& folder) {
  const FileOps& ops = file_ops();
  int fd = ops.open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return errno == EACCES ? 0 : errno;
  int rc = ops.fsync(fd) == 0 ? 0 : errno;
  ops.close(fd);
  return rc == EINVAL || rc == EBADF ? 0 : rc;
}

Status write_file_atomic_via(const fs::path& target, const fs::path& tmp, std::string_view data) {
  // The system would cut a path at a NUL and write another file.
  if (Status s = check_page_path(tmp.native()); !s) return Err{"write " + tmp.string() + ": " + s.error()};
  if (Status s = check_page_path(target.native()); !s) return Err{"rename to " + target.string() + ": " + s.error()};
  const FileOps& ops = file_ops();
  if (int err = write_all_and_sync(tmp, data); err != 0) {
    ops.unlink(tmp.c_str());
    return Err{file_error("write", tmp, err)};
  }
  if (ops.rename(tmp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ops.unlink(tmp.c_str());
    return Err{file_error("rename to", target, err)};
  }
  // The rename itself must reach the disk before the caller reports success.
  if (int err = sync_folder(target.parent_path()); err != 0) return Err{file_error("rename to", target, err)};
  return {};
}

Status write_file_atomic(const fs::path& target, std::string_view data) {
  fs::path tmp = target;
  tmp += ".tmp";
  return write_file_atomic_via(target, tmp, data);
}

}  // namespace zuv::diskio
