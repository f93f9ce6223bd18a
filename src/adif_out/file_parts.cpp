#include "adif_out/file_parts.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "diskio/atomic_write.h"

namespace zuv::adif {
namespace {

namespace fs = std::filesystem;

// A name planted on each of this many random names in a row means someone is guessing them.
constexpr int kNameAttempts = 64;

struct InParts {
  fs::path target;
  fs::path tmp;
  int fd = -1;
  uint64_t size = 0;  // bytes written so far
};

void give_up(const InParts& f) {
  const diskio::FileOps& ops = diskio::file_ops();
  ops.close(f.fd);
  ops.unlink(f.tmp.c_str());
}

// The files in progress, the one extended longest ago first; whatever is left is removed when the
// program ends.
struct FilesInParts {
  std::vector<InParts> list;
  ~FilesInParts() {
    for (const InParts& f : list) give_up(f);
  }
  std::vector<InParts>::iterator find(const fs::path& target) {
    for (auto it = list.begin(); it != list.end(); ++it)
      if (it->target == target) return it;
    return list.end();
  }
};

FilesInParts& files_in_parts() {
  static FilesInParts files;
  return files;
}

Status fail_with(std::string_view what, const fs::path& p, int err) {
  return fail(std::string(what) + " " + p.string() + ": " + std::system_category().message(err));
}

// The permissions of the file the new one replaces, so that the rename changes the content only.
mode_t mode_of(const fs::path& target, bool& exact) {
  struct stat st {};
  exact = ::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  return exact ? static_cast<mode_t>(st.st_mode & 0777) : 0644;
}

}  // namespace

Status begin_parts(const fs::path& target, std::string_view content) {
  drop_parts(target);
  auto& files = files_in_parts();
  if (files.list.size() >= kMaxFilesInParts) {
    give_up(files.list.front());
    files.list.erase(files.list.begin());
  }
  bool exact = false;
  const mode_t mode = mode_of(target, exact);
  InParts f{target, {}, -1, content.size()};
  for (int attempt = 0; attempt < kNameAttempts && f.fd < 0; ++attempt) {
    f.tmp = target;
    f.tmp += ".tmp.";
    f.tmp += diskio::random_name_part();
    f.fd = diskio::create_exclusive(f.tmp, mode);
    if (f.fd < 0 && errno != EEXIST) return fail_with("write", f.tmp, errno);
  }
  if (f.fd < 0) return fail_with("write", f.tmp, EEXIST);
  int err = exact && ::fchmod(f.fd, mode) != 0 ? errno : 0;
  if (err == 0) err = diskio::write_all(f.fd, content);
  if (err != 0) {
    give_up(f);
    return fail_with("write", f.tmp, err);
  }
  files.list.push_back(std::move(f));
  return {};
}

Status continue_parts(const fs::path& target, std::string_view content, bool last, uint64_t limit) {
  auto& files = files_in_parts();
  auto it = files.find(target);
  if (it == files.list.end()) return fail("write " + target.string() + ": the earlier parts of this file are missing");
  InParts f = *it;
  files.list.erase(it);
  const diskio::FileOps& ops = diskio::file_ops();
  f.size += content.size();
  int err = f.size > limit ? EFBIG : diskio::write_all(f.fd, content);
  if (err == 0 && !last) {
    files.list.push_back(f);
    return {};
  }
  if (err == 0 && ops.fsync(f.fd) != 0) err = errno;
  if (ops.close(f.fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    ops.unlink(f.tmp.c_str());
    return fail_with("write", f.tmp, err);
  }
  if (ops.rename(f.tmp.c_str(), target.c_str()) != 0) {
    err = errno;
    ops.unlink(f.tmp.c_str());
    return fail_with("write", target, err);
  }
  // The rename itself must reach the disk before the page is told the file is there.
  if (err = diskio::sync_folder(target.parent_path()); err != 0) return fail_with("write", target, err);
  return {};
}

void drop_parts(const fs::path& target) {
  auto& files = files_in_parts();
  auto it = files.find(target);
  if (it == files.list.end()) return;
  give_up(*it);
  files.list.erase(it);
}

}  // namespace zuv::adif
