#include "updater/unconfirmed.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "diskio/atomic_write.h"
#include "updater/package.h"

namespace zuv::updater {
namespace {

constexpr char kMarkHead[] = "ZUV-RTTY unconfirmed install ";
constexpr size_t kMarkHeadLength = sizeof kMarkHead - 1;

// Reads a decimal number at `at`; false when there is none or it overflows.
bool read_number(const char*& at, const char* end, uint64_t& out) {
  uint64_t v = 0;
  const char* start = at;
  for (; at < end && *at >= '0' && *at <= '9'; ++at) {
    if (v > (UINT64_MAX - 9) / 10) return false;
    v = v * 10 + static_cast<uint64_t>(*at - '0');
  }
  out = v;
  return at > start;
}

// The folder the mark names, or false for a mark that is damaged (written by nobody we know).
bool read_mark(int fd, uint64_t& device, uint64_t& inode) {
  char text[128];
  size_t got = 0;
  while (got < sizeof text) {
    const ssize_t n = ::pread(fd, text + got, sizeof text - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got <= kMarkHeadLength || std::memcmp(text, kMarkHead, kMarkHeadLength) != 0) return false;
  const char* at = text + kMarkHeadLength;
  const char* end = text + got;
  if (!read_number(at, end, device) || at == end || *at++ != ' ' || !read_number(at, end, inode)) return false;
  return at + 1 == end && *at == '\n';
}

void sync_parent(const InstallPaths& paths) {
  const int fd = ::open(paths.parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// The mark, opened and locked, or -1 when there is none. The lock is taken on the file the name
// still holds: a mark removed by another settler while this one waited is no mark.
int lock_mark(const InstallPaths& paths) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    const int fd = ::open(paths.mark.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    int r;
    do {
      r = ::flock(fd, LOCK_EX);
    } while (r != 0 && errno == EINTR);
    struct stat held {}, named {};
    if (r == 0 && ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::lstat(paths.mark.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino)
      return fd;
    ::close(fd);
  }
  return -1;
}

bool installed_is(const InstallPaths& paths, uint64_t device, uint64_t inode) {
  struct stat st {};
  return ::lstat(paths.installed.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && static_cast<uint64_t>(st.st_dev) == device &&
         static_cast<uint64_t>(st.st_ino) == inode;
}

void remove_mark(const InstallPaths& paths) {
  ::unlink(paths.mark.c_str());
  sync_parent(paths);
}

enum class Settle { look, confirm, put_back };

// Under the mark's lock: the state, and the settling asked for. `exchanged` tells whether the
// folders were exchanged back.
InstallState settle(const InstallPaths& paths, Settle how, bool* exchanged = nullptr) {
  const int fd = lock_mark(paths);
  if (fd < 0) return InstallState::confirmed;
  uint64_t device = 0, inode = 0;
  if (!read_mark(fd, device, inode) || !installed_is(paths, device, inode)) {
    remove_mark(paths);
    ::close(fd);
    return InstallState::confirmed;
  }
  InstallState state = InstallState::unconfirmed;
  if (how == Settle::confirm) {
    remove_mark(paths);
    state = InstallState::confirmed;
  } else if (how == Settle::put_back) {
    // Exchanged first, the mark removed after: a kill between the two leaves a stale mark, which
    // the next look removes.
    if (::renameat2(AT_FDCWD, paths.previous.c_str(), AT_FDCWD, paths.installed.c_str(), RENAME_EXCHANGE) == 0) {
      sync_parent(paths);
      remove_mark(paths);
      state = InstallState::confirmed;
      if (exchanged) *exchanged = true;
    }
  }
  const int err = errno;
  ::close(fd);
  errno = err;
  return state;
}

}  // namespace

InstallPaths install_paths(const fs::path& installed) {
  const fs::path parent = installed.parent_path();
  const std::string name = installed.filename().string();
  return InstallPaths{installed.string(), (parent / ("." + name + ".previous")).string(),
                      (parent / ("." + name + ".unconfirmed")).string(), parent.string(),
                      (installed / kProgramName).string()};
}

InstallPaths install_paths_of(const fs::path& own_folder) {
  const std::string name = own_folder.filename().string();
  constexpr std::string_view kSuffix = ".previous";
  if (name.size() > 1 + kSuffix.size() && name.front() == '.' && name.ends_with(kSuffix))
    return install_paths(own_folder.parent_path() / name.substr(1, name.size() - 1 - kSuffix.size()));
  return install_paths(own_folder);
}

Status mark_unconfirmed(const InstallPaths& paths, const fs::path& new_version) {
  struct stat st {};
  if (::lstat(new_version.c_str(), &st) != 0) return fail(new_version.string() + ": " + std::strerror(errno));
  char line[96];
  const int n = std::snprintf(line, sizeof line, "%s%llu %llu\n", kMarkHead, static_cast<unsigned long long>(st.st_dev),
                              static_cast<unsigned long long>(st.st_ino));
  return diskio::write_file_atomic(paths.mark, std::string_view(line, static_cast<size_t>(n)));
}

InstallState install_state(const InstallPaths& paths) { return settle(paths, Settle::look); }

void confirm_install(const InstallPaths& paths) { (void)settle(paths, Settle::confirm); }

bool put_previous_back(const InstallPaths& paths) {
  bool exchanged = false;
  errno = 0;
  (void)settle(paths, Settle::put_back, &exchanged);
  return exchanged;
}

}  // namespace zuv::updater
