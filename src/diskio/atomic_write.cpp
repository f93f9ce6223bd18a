/*
 * Replaces a file by writing a uniquely named temporary, flushing it, renaming it over the target
 * and flushing the folder, in that order. Most system calls go through the one table that
 * file_ops() returns, so a changed entry affects every writer here. Helpers answer 0 or an errno;
 * write_file_atomic_via turns that into a text naming the step and path, and atomic_write_reason
 * takes such a text apart again. The two must therefore agree on wording and on the length of the
 * random part.
 */
#include "diskio/atomic_write.h"

#include "diskio/page_files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <system_error>

namespace zuv::diskio {

// Lambdas without captures convert to the plain pointers of the table; ::open is variadic and
// could not be stored there directly.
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

// A name planted on each of this many random names in a row means someone is guessing them.
constexpr int kNameAttempts = 64;
constexpr size_t kNamePartLength = 6;

std::string file_error(std::string_view what, const fs::path& p, int err) {
  return std::string(what) + " " + p.string() + ": " + std::system_category().message(err);
}

// Without the flush, a power cut after the rename could leave the target's name on a file whose
// content never reached the disk.
int write_all_and_sync(int fd, std::string_view data) {
  if (int err = write_all(fd, data); err != 0) return err;
  if (file_ops().fsync(fd) != 0) return errno;
  return 0;
}

// The temporary file gets the permissions of the file it replaces, so that the rename changes the
// content only; a new target gets the usual 0644 (less the umask).
struct TargetMode {
  mode_t mode = 0644;
  bool exact = false;  // the target exists: set its bits whatever the umask says
};

TargetMode target_mode(const fs::path& target) {
  struct stat st {};
  // lstat looks at the name itself: a link counts as no regular file, so the new file gets the
  // default mode and not that of the link's destination.
  if (::lstat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return {static_cast<mode_t>(st.st_mode & 0777), true};
}

}  // namespace

std::string random_name_part() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[kNamePartLength];
  // GRND_NONBLOCK makes the call fail instead of waiting for an unready random source. The
  // fallback generator is enough because uniqueness rests on the exclusive creation, not on the
  // name being unpredictable.
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    thread_local std::mt19937 fallback{std::random_device{}()};
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(fallback());
  }
  std::string out;
  // The array's size counts its closing NUL; subtracting 1 leaves 62 characters, so a NUL never
  // gets into a name.
  for (unsigned char b : bytes) out += kAlphabet[b % (sizeof kAlphabet - 1)];
  return out;
}

int create_exclusive(const fs::path& path, mode_t mode) {
  return file_ops().open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

int sync_folder(const fs::path& folder) {
  const FileOps& ops = file_ops();
  // A bare file name such as "a.json" has an empty parent path, which stands for the current
  // folder.
  int fd = ops.open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return errno == EACCES ? 0 : errno;
  // The result is saved before close, which may overwrite errno.
  int rc = ops.fsync(fd) == 0 ? 0 : errno;
  ops.close(fd);
  return rc == EINVAL || rc == EBADF ? 0 : rc;
}

Status write_file_atomic_via(const fs::path& target, const fs::path& tmp_base, std::string_view data) {
  // The system would cut a path at a NUL and write another file.
  if (Status s = check_page_path(tmp_base.native()); !s) return Err{"write " + tmp_base.string() + ": " + s.error()};
  if (Status s = check_page_path(target.native()); !s) return Err{"rename to " + target.string() + ": " + s.error()};
  const FileOps& ops = file_ops();
  const TargetMode mode = target_mode(target);
  fs::path tmp;
  int fd = -1;
  // Only EEXIST leads to another name; a full disk or a missing folder would fail the same way
  // each time, so other errors end the loop at once.
  for (int attempt = 0; attempt < kNameAttempts && fd < 0; ++attempt) {
    tmp = tmp_base;
    tmp += '.';
    tmp += random_name_part();
    fd = create_exclusive(tmp, mode.mode);
    if (fd < 0 && errno != EEXIST) return Err{file_error("write", tmp, errno)};
  }
  if (fd < 0) return Err{file_error("write", tmp, EEXIST)};
  // open() subtracts the umask: a target of 0664 under umask 022 would come back as 0644. fchmod
  // restores the exact bits, before any content is written.
  int err = mode.exact && ::fchmod(fd, mode.mode) != 0 ? errno : 0;
  if (err == 0) err = write_all_and_sync(fd, data);
  // The descriptor is closed even after a failure, but a close error counts only when nothing
  // failed earlier, so the first cause is the one reported.
  if (ops.close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    ops.unlink(tmp.c_str());
    return Err{file_error("write", tmp, err)};
  }
  if (ops.rename(tmp.c_str(), target.c_str()) != 0) {
    err = errno;
    ops.unlink(tmp.c_str());
    return Err{file_error("rename to", target, err)};
  }
  // The rename itself must reach the disk before the caller reports success.
  if (err = sync_folder(target.parent_path()); err != 0) return Err{file_error("rename to", target, err)};
  return {};
}

// Strips the prefix that write_file_atomic's failures carry. For target "a.json", "write
// a.json.tmp" is 16 characters, so in "write a.json.tmp.Ab12Cd: reason" the ": " is expected at 16
// + 1 + 6 = 23 and the reason starts at 25. A text of another form comes back whole.
std::string atomic_write_reason(const std::string& error, const fs::path& target) {
  const std::string renamed = "rename to " + target.string() + ": ";
  if (error.starts_with(renamed)) return error.substr(renamed.size());
  const std::string written = "write " + target.string() + ".tmp";
  if (error.starts_with(written + ": ")) return error.substr(written.size() + 2);
  const size_t unique = written.size() + 1 + kNamePartLength;  // ".tmp.XXXXXX"
  if (error.starts_with(written + ".") && error.compare(unique, 2, ": ") == 0) return error.substr(unique + 2);
  return error;
}

int write_all(int fd, std::string_view data) {
  const FileOps& ops = file_ops();
  size_t done = 0;
  // One write may take only part of the data, so each round continues after the bytes already
  // accepted; empty data makes no call at all.
  while (done < data.size()) {
    ssize_t n = ops.write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}

Status write_file_atomic(const fs::path& target, std::string_view data) {
  fs::path tmp = target;
  tmp += ".tmp";
  return write_file_atomic_via(target, tmp, data);
}

}  // namespace zuv::diskio
