#include "files/text_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "scp/unicode_space.h"

namespace zuv::files {

namespace {

std::string os_error(int err) { return std::strerror(err); }

}  // namespace

Result<std::string> read_file_bytes(const std::string& path) {
  auto failed = [&](const std::string& why) { return fail("read " + path + ": " + why); };
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failed(os_error(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return failed(os_error(e));
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return failed(os_error(EISDIR));
  }
  if (uint64_t(st.st_size) > kMaxTextFileBytes) {
    ::close(fd);
    return failed("file too large");
  }
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return failed(os_error(e));
    }
    if (n == 0) break;
    if (data.size() + size_t(n) > kMaxTextFileBytes) {
      ::close(fd);
      return failed("file too large");
    }
    data.append(buf, size_t(n));
  }
  ::close(fd);
  return data;
}

Result<std::string> read_file_text(const std::string& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return bytes;
  if (!is_valid_utf8(*bytes)) return fail("read " + path + ": stream did not contain valid UTF-8");
  return bytes;
}

Status save_file_text(const std::string& path, const std::string& content) {
  auto failed = [&](int err) { return fail("write " + path + ": " + os_error(err)); };
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return failed(errno);
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return failed(e);
    }
    done += size_t(n);
  }
  if (::close(fd) != 0) return failed(errno);
  return {};
}

}  // namespace zuv::files
