#include "adif_out/adif_files.h"

#include "adif_out/file_parts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "common/unicode_space.h"
#include "diskio/atomic_write.h"
#include "files/folders.h"

namespace zuv::adif {
namespace {

namespace fs = std::filesystem;

// One ADIF file operation at a time in the whole program: of two rewrites of one name the later
// must land last, and an append racing a rewrite could land in the file being replaced.
std::mutex g_adif_files;

std::string os_error(int err) { return std::strerror(err); }

constexpr std::string_view kNulInPath = "path contains a NUL character";

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

bool is_ascii_blank(char c) { return c == ' '; }

Result<fs::path> create_folder(const fs::path& dir) {
  const std::string text = dir.string();
  if (has_nul(text)) return fail("create " + text + ": " + std::string(kNulInPath));
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail("create " + text + ": " + ec.message());
  return dir;
}

// True when the bytes before the end, less trailing white space, close a record or the header
// (or there is nothing but white space): a record appended there starts on a clean boundary.
Result<bool> ends_on_boundary(int fd, off_t size) {
  char buf[4096];
  const off_t take = size < off_t(sizeof buf) ? size : off_t(sizeof buf);
  size_t got = 0;
  while (got < size_t(take)) {
    ssize_t r = ::pread(fd, buf + got, size_t(take) - got, size - take + off_t(got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return Err{os_error(errno)};
    }
    if (r == 0) break;
    got += size_t(r);
  }
  size_t end = got;
  while (end > 0 && (buf[end - 1] == ' ' || buf[end - 1] == '\t' || buf[end - 1] == '\r' || buf[end - 1] == '\n'))
    --end;
  if (end == 0) return size == off_t(got);
  if (end < 5) return false;
  auto up = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; };
  std::string tail;
  for (size_t k = end - 5; k < end; ++k) tail += up(buf[k]);
  return tail == "<EOR>" || tail == "<EOH>";
}

}  // namespace

std::string sanitize_file_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    const auto b = static_cast<unsigned char>(name[i]);
    if (b >= 0x80) {
      // One "_" per character: skip the rest of a UTF-8 sequence (a stray byte counts alone).
      size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
      size_t k = 1;
      while (k < len && i + k < name.size() && (static_cast<unsigned char>(name[i + k]) & 0xC0) == 0x80) ++k;
      out += '_';
      i += k;
      continue;
    }
    const char c = static_cast<char>(b);
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_' || c == ' ' || c == '.';
    out += keep ? c : '_';
    ++i;
  }
  auto strip = [&](auto&& drop) {
    size_t b = 0, e = out.size();
    while (b < e && drop(out[b])) ++b;
    while (e > b && drop(out[e - 1])) --e;
    out = out.substr(b, e - b);
  };
  // Blanks, then dots, then blanks again at both ends, until nothing changes: ". . ." leaves no
  // lone "." behind, so a name of dots and blanks gets the default and no name starts with a dot.
  for (size_t before = out.size() + 1; out.size() != before;) {
    before = out.size();
    strip(is_ascii_blank);
    strip([](char c) { return c == '.'; });
    strip(is_ascii_blank);
  }
  if (out.empty()) out = "zuv-rtty-log";
  return out;
}

Result<fs::path> adif_base_folder(const std::optional<std::string>& folder) {
  if (folder) {
    std::string_view trimmed = trim_unicode(*folder);
    if (!trimmed.empty()) return fs::path(std::string(trimmed));
  }
  auto docs = files::documents_dir();
  if (!docs) return Err{docs.error()};
  return *docs / "ZUV-RTTY";
}

Result<std::string> adif_write(const std::optional<std::string>& folder, const std::string& name,
                               const std::string& content, WritePart part) {
  auto base = adif_base_folder(folder);
  if (!base) return Err{base.error()};
  std::lock_guard lock(g_adif_files);
  auto dir = create_folder(*base);
  if (!dir) return Err{dir.error()};
  const fs::path target = *dir / (sanitize_file_name(name) + ".adi");
  if (part.continued || part.more) {
    Status written = part.continued ? continue_parts(target, content, !part.more) : begin_parts(target, content);
    if (!written) return Err{written.error()};
    return target.string();
  }
  drop_parts(target);  // a whole file replaces one that a page began and never finished
  Status written = diskio::write_file_atomic(target, content);
  if (!written) {
    // The writer names a failed rename "rename to {target}"; this command calls it a write.
    const std::string rename_prefix = "rename to " + target.string() + ": ";
    const std::string& e = written.error();
    if (e.starts_with(rename_prefix)) return fail("write " + target.string() + ": " + e.substr(rename_prefix.size()));
    return Err{e};
  }
  return target.string();
}

Status adif_append(const std::string& path, const std::string& record) {
  std::string lower = path;
  for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
  if (!lower.ends_with(".adi")) return fail("not an ADIF file");
  if (has_nul(path)) return fail("open " + path + ": " + std::string(kNulInPath));

  std::lock_guard lock(g_adif_files);
  // Read and write: the tail is checked through the same descriptor that appends.
  // Opened without blocking and then checked: a FIFO named like an ADIF file would otherwise hold
  // a thread of the blocking pool for ever.
  int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail("open " + path + ": " + os_error(errno));
  auto close_with = [&](Status s) {
    ::close(fd);
    return s;
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return close_with(fail("write " + path + ": " + os_error(errno)));
  if (!S_ISREG(st.st_mode)) return close_with(fail("open " + path + ": not a regular file"));
  ::fcntl(fd, F_SETFL, O_RDWR | O_APPEND);
  auto boundary = ends_on_boundary(fd, st.st_size);
  if (!boundary) return close_with(fail("write " + path + ": " + boundary.error()));
  if (!*boundary) return close_with(fail("write " + path + ": the file does not end with a whole ADIF record"));
  size_t done = 0;
  while (done < record.size()) {
    ssize_t n = ::write(fd, record.data() + done, record.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      // Half a record would swallow the next one when the file is read: take it back out.
      (void)!::ftruncate(fd, st.st_size);
      return close_with(fail("write " + path + ": " + os_error(err)));
    }
    done += size_t(n);
  }
  if (::fsync(fd) != 0) {
    const int err = errno;
    (void)!::ftruncate(fd, st.st_size);
    return close_with(fail(os_error(err)));
  }
  if (::close(fd) != 0) return fail(os_error(errno));
  return {};
}

Result<std::string> macro_dir(const std::optional<std::string>& folder) {
  auto base = adif_base_folder(folder);
  if (!base) return Err{base.error()};
  auto dir = create_folder(*base / "MACROS");
  if (!dir) return Err{dir.error()};
  return dir->string();
}

}  // namespace zuv::adif
