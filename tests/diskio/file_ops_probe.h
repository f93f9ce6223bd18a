// Puts recording file operations in place of the system's for its lifetime: every step of an
// atomic write is noted as a line ("open <path>", "write <path>", "fsync <path>", "close <path>",
// "rename <from> <to>", "unlink <path>"), and steps that a test picks fail with an errno of its
// choice instead of running. Any writer of the program goes through these operations.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "diskio/atomic_write.h"

namespace zuv::test {

// Whether `error` is the atomic writer's "write {target}.tmp.XXXXXX: {reason}".
inline bool is_temporary_write_error(const std::string& error, const std::filesystem::path& target,
                                     const std::string& reason) {
  const std::string head = "write " + target.string() + ".tmp.";
  const std::string tail = ": " + reason;
  return error.size() == head.size() + 6 + tail.size() && error.starts_with(head) && error.ends_with(tail);
}

class FileOpsProbe {
 public:
  FileOpsProbe() : saved_(diskio::file_ops()) {
    current() = this;
    diskio::file_ops() = diskio::FileOps{&probe_open, &probe_write, &probe_fsync, &probe_close, &probe_rename,
                                         &probe_unlink};
  }
  ~FileOpsProbe() {
    diskio::file_ops() = saved_;
    current() = nullptr;
  }
  FileOpsProbe(const FileOpsProbe&) = delete;

  // Every write of `target` through the atomic writer fails where it creates its temporary file, as
  // when something stands in the way (EISDIR) or the folder refuses (EACCES).
  void refuse_temporary_of(const std::filesystem::path& target, int err) {
    const std::string open_tmp = "open " + target.string() + ".tmp.";
    fail_when([open_tmp](const std::string& step) { return step.starts_with(open_tmp); }, err);
  }

  // Steps for which `pred` holds fail with `err`.
  void fail_when(std::function<bool(const std::string& step)> pred, int err) {
    std::lock_guard l(m_);
    fail_ = std::move(pred);
    err_ = err;
  }
  // Runs before every open, with the path about to be opened: a test plants something there.
  void before_open(std::function<void(const std::string& path)> fn) {
    std::lock_guard l(m_);
    before_open_ = std::move(fn);
  }
  std::vector<std::string> steps() {
    std::lock_guard l(m_);
    return steps_;
  }

 private:
  static FileOpsProbe*& current() {
    static FileOpsProbe* p = nullptr;
    return p;
  }
  // Notes a step; true when it must fail (errno is then set).
  bool note(const std::string& step) {
    std::lock_guard l(m_);
    steps_.push_back(step);
    if (fail_ && fail_(step)) {
      errno = err_;
      return true;
    }
    return false;
  }
  std::string path_of(int fd) {
    std::lock_guard l(m_);
    auto it = fds_.find(fd);
    return it == fds_.end() ? "fd" + std::to_string(fd) : it->second;
  }

  static int probe_open(const char* path, int flags, mode_t mode) {
    std::function<void(const std::string&)> plant;
    {
      std::lock_guard l(current()->m_);
      plant = current()->before_open_;
    }
    if (plant) plant(path);
    if (current()->note(std::string("open ") + path)) return -1;
    int fd = current()->saved_.open(path, flags, mode);
    if (fd >= 0) {
      std::lock_guard l(current()->m_);
      current()->fds_[fd] = path;
    }
    return fd;
  }
  static ssize_t probe_write(int fd, const void* data, size_t n) {
    if (current()->note("write " + current()->path_of(fd))) return -1;
    return current()->saved_.write(fd, data, n);
  }
  static int probe_fsync(int fd) {
    if (current()->note("fsync " + current()->path_of(fd))) return -1;
    return current()->saved_.fsync(fd);
  }
  static int probe_close(int fd) {
    const std::string path = current()->path_of(fd);
    {
      std::lock_guard l(current()->m_);
      current()->fds_.erase(fd);
    }
    // The descriptor is closed whatever the test asks; only the answer can fail.
    const int rc = current()->saved_.close(fd);
    if (current()->note("close " + path)) return -1;
    return rc;
  }
  static int probe_rename(const char* from, const char* to) {
    if (current()->note(std::string("rename ") + from + " " + to)) return -1;
    return current()->saved_.rename(from, to);
  }
  static int probe_unlink(const char* path) {
    if (current()->note(std::string("unlink ") + path)) return -1;
    return current()->saved_.unlink(path);
  }

  diskio::FileOps saved_;
  std::mutex m_;
  std::vector<std::string> steps_;
  std::map<int, std::string> fds_;
  std::function<bool(const std::string&)> fail_;
  std::function<void(const std::string&)> before_open_;
  int err_ = 0;
};

}  // namespace zuv::test
