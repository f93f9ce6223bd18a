/*
 * Opens, reads and writes files at paths chosen by the page. Each operation goes through
 * open_page_file, which checks the path, opens without blocking, inspects what it got and only
 * then hands over an ordinary blocking descriptor. Checking the open descriptor and not the path
 * means the file that was tested is the file that is used. UniqueFd closes it on every early
 * return, and errors travel back as bare causes without the path.
 */
#include "diskio/page_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace zuv::diskio {
namespace {

std::string os_error(int err) { return std::system_category().message(err); }

constexpr const char* kNotRegular = "not a regular file";

std::string too_large(uint64_t bytes) { return "file too large (" + std::to_string(bytes) + " bytes)"; }

int open_flags(OpenFor mode) {
  // Without O_NONBLOCK, opening a FIFO waits for its other end; O_NOCTTY keeps a terminal device
  // from becoming ours. Neither matters for the regular files that pass the check below.
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  switch (mode) {
    case OpenFor::read: return flags | O_RDONLY;
    // O_TRUNC is left out on purpose: open_page_file empties the file itself, after it has seen
    // that it is a regular one.
    case OpenFor::replace: return flags | O_WRONLY | O_CREAT;
    case OpenFor::append: return flags | O_WRONLY | O_CREAT | O_APPEND;
  }
  return flags;
}

Status write_all(int fd, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error(errno));
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  // Without this test, assigning an object to itself would close the descriptor and then keep its
  // dead number.
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

// Gives up ownership: the caller must close the result, and the destructor then does nothing.
int UniqueFd::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

Status check_page_path(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return fail("path contains a NUL character");
  return {};
}

Result<UniqueFd> open_page_file(const std::string& path, OpenFor mode) {
  if (Status s = check_page_path(path); !s) return Err{s.error()};
  UniqueFd fd(::open(path.c_str(), open_flags(mode), 0644));
  if (fd.get() < 0) {
    int err = errno;
    // A FIFO without a reader, a socket or a device without its driver refuse a non-blocking open
    // for writing with ENXIO; what they are matters more than that.
    struct stat st {};
    // stat follows links just as open did, so a link to a FIFO is also reported as not regular.
    if (err == ENXIO && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return Err{kNotRegular};
    return Err{os_error(err)};
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Err{os_error(errno)};
  // A folder can be opened for reading without an error, so it has to be refused here by its type.
  if (S_ISDIR(st.st_mode)) return Err{os_error(EISDIR)};
  if (!S_ISREG(st.st_mode)) return Err{kNotRegular};
  // The current flags are read first so that only O_NONBLOCK is cleared; writing a bare 0 would
  // also drop O_APPEND and break appending.
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return Err{os_error(errno)};
  if (mode == OpenFor::replace && ::ftruncate(fd.get(), 0) != 0) return Err{os_error(errno)};
  return fd;
}

Result<std::string> read_page_file(const std::string& path, size_t max_bytes) {
  auto fd = open_page_file(path, OpenFor::read);
  if (!fd) return Err{fd.error()};
  struct stat st {};
  // A file already too large is refused before anything is read. If fstat fails, st stays zeroed
  // and only the reservation below is skipped.
  if (::fstat(fd->get(), &st) == 0 && static_cast<uint64_t>(st.st_size) > max_bytes)
    return Err{too_large(static_cast<uint64_t>(st.st_size))};
  std::string data;
  if (st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd->get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err{os_error(errno)};
    }
    if (n == 0) break;
    // The limit is tested again per chunk, because a file can grow while it is read, and some,
    // such as those under /proc, report a size of 0. The number in the error is then what had been
    // read, not the full size.
    if (data.size() + static_cast<size_t>(n) > max_bytes) return Err{too_large(data.size() + static_cast<size_t>(n))};
    data.append(buf, static_cast<size_t>(n));
  }
  return data;
}

namespace {

Status write_through(const std::string& path, OpenFor mode, std::string_view data) {
  auto fd = open_page_file(path, mode);
  if (!fd) return fail(fd.error());
  if (Status s = write_all(fd->get(), data); !s) return s;
  // Closed by hand because close can report a write error that the destructor would swallow;
  // release() comes first so that the descriptor is not closed twice.
  if (::close(fd->release()) != 0) return fail(os_error(errno));
  return {};
}

}  // namespace

Status write_page_file(const std::string& path, std::string_view data) {
  return write_through(path, OpenFor::replace, data);
}

Status append_page_file(const std::string& path, std::string_view data) {
  return write_through(path, OpenFor::append, data);
}

}  // namespace zuv::diskio
