/*
 * Collects small writes for one exclusively created file and keeps the first error for good.
 * Appended bytes pass through the buffer to the descriptor, and those that got through are counted
 * even when the write fails midway. Writing at an offset and truncating skip the buffer, so a
 * caller that needs buffered bytes in the file flushes first. After an error, appending is
 * refused, but those two still work, so a damaged end can be cut off and a header rewritten.
 */
#include "recorder/rec_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "diskio/atomic_write.h"

namespace zuv {

RecFile::RecFile(RecFile&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), path_(std::move(o.path_)), buf_(std::move(o.buf_)), on_disk_(o.on_disk_),
      error_(o.error_) {}

RecFile& RecFile::operator=(RecFile&& o) noexcept {
  if (this != &o) {
    // The old file is flushed and closed first; otherwise its buffered bytes and its descriptor
    // would be lost.
    close();
    fd_ = std::exchange(o.fd_, -1);
    path_ = std::move(o.path_);
    buf_ = std::move(o.buf_);
    on_disk_ = o.on_disk_;
    error_ = o.error_;
  }
  return *this;
}

RecFile::~RecFile() { close(); }

Result<RecFile> RecFile::create(const std::filesystem::path& path) {
  const int fd = diskio::create_exclusive(path);
  if (fd < 0) return zuv::fail(std::strerror(errno));
  RecFile f;
  f.fd_ = fd;
  f.path_ = path;
  f.buf_.reserve(kRecBufferBytes);
  return f;
}

bool RecFile::fail(int err) {
  // Later errors do not replace the first, and an error number of 0 becomes EIO so that a failure
  // cannot read as none.
  if (error_ == 0) error_ = err != 0 ? err : EIO;
  return false;
}

std::string RecFile::error_text() const { return error_ == 0 ? std::string() : std::strerror(error_); }

namespace {

// Writes all of it or stops at the first failure; `done` counts what went through.
int write_all(int fd, const char* p, std::size_t n, std::size_t& done) {
  done = 0;
  while (done < n) {
    const ssize_t w = diskio::file_ops().write(fd, p + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write that takes nothing would repeat forever, so it is reported as a full disk.
    if (w == 0) return ENOSPC;
    done += static_cast<std::size_t>(w);
  }
  return 0;
}

}  // namespace

bool RecFile::flush() {
  if (fd_ < 0 || error_ != 0) return false;
  if (buf_.empty()) return true;
  std::size_t done = 0;
  const int err = write_all(fd_, buf_.data(), buf_.size(), done);
  on_disk_ += done;
  // Emptied on failure too: if 5000 of 8192 bytes went through, a retry would write those 5000
  // twice.
  buf_.clear();
  return err == 0 || fail(err);
}

bool RecFile::write(std::string_view bytes) {
  if (fd_ < 0 || error_ != 0) return false;
  // With 8000 bytes waiting, 192 more still fit, while 200 cause a flush first.
  if (buf_.size() + bytes.size() > kRecBufferBytes && !flush()) return false;
  // A block this large bypasses the buffer. Order holds, because anything waiting was flushed just
  // above.
  if (bytes.size() >= kRecBufferBytes) {
    std::size_t done = 0;
    const int err = write_all(fd_, bytes.data(), bytes.size(), done);
    on_disk_ += done;
    return err == 0 || fail(err);
  }
  buf_.insert(buf_.end(), bytes.begin(), bytes.end());
  return true;
}

// pwrite leaves the file position alone, so later appends go on where they were; on_disk_ is not
// changed either.
bool RecFile::write_at(uint64_t offset, const void* data, std::size_t n) {
  if (fd_ < 0) return false;
  const char* p = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < n) {
    const ssize_t w = ::pwrite(fd_, p + done, n - done, static_cast<off_t>(offset + done));
    if (w < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (w == 0) return fail(ENOSPC);
    done += static_cast<std::size_t>(w);
  }
  return true;
}

bool RecFile::truncate(uint64_t size) {
  if (fd_ < 0) return false;
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return fail(errno);
  on_disk_ = size;
  return true;
}

bool RecFile::sync() {
  if (fd_ < 0) return false;
  const bool flushed = flush();
  // Runs even after a failed flush, so that the bytes already written reach the disk. EINVAL, from
  // a file that does not support syncing, is no failure.
  if (::fsync(fd_) != 0 && errno != EINVAL) return fail(errno);
  return flushed;
}

void RecFile::close() {
  if (fd_ < 0) return;
  (void)flush();
  diskio::file_ops().close(fd_);
  fd_ = -1;
}

Result<RecFile> recorder_file_name(const std::filesystem::path& folder, std::string_view stem,
                                   std::string_view suffix) {
  return RecFile::create(folder / fmt::format("{}.{}", stem, suffix));
}

bool append_existing_file(const std::filesystem::path& path, std::string_view text) {
  // Only the regular file the start wrote: a link or a FIFO put in its place since is left alone
  // (and opening a FIFO must not wait for a reader).
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  // Non-blocking mode served only the open. F_SETFL replaces the status flags, so O_APPEND must be
  // given again or writes would start at the beginning.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, O_WRONLY | O_APPEND) != 0) {
    ::close(fd);
    return false;
  }
  std::size_t done = 0;
  const int err = write_all(fd, text.data(), text.size(), done);
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return err == 0 && synced;
}

}  // namespace zuv
