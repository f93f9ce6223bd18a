#include "files/text_files.h"

#include <cstdio>

#include "common/unicode_space.h"
#include "diskio/page_files.h"
#include "json/write.h"

namespace zuv::files {

namespace {

std::string mib(size_t bytes) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
  return buf;
}

}  // namespace

Status check_sendable(size_t json_bytes) {
  if (json_bytes <= kMaxTextJsonBytes) return {};
  return fail("file too large to send (" + mib(json_bytes) + " as JSON text, at most " + mib(kMaxTextJsonBytes) + ")");
}

Result<std::string> read_file_bytes(const std::string& path) {
  auto data = diskio::read_page_file(path, kMaxTextFileBytes);
  if (!data) return fail("read " + path + ": " + data.error());
  return data;
}

Result<std::string> read_file_text(const std::string& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return bytes;
  if (!is_valid_utf8(*bytes)) return fail("read " + path + ": stream did not contain valid UTF-8");
  // Line feeds and quotes take two bytes in a JSON string, other control characters six.
  if (Status s = check_sendable(json::string_size(*bytes)); !s) return fail("read " + path + ": " + s.error());
  return bytes;
}

Status save_file_text(const std::string& path, const std::string& content) {
  // What is saved here must be readable again by read_file_text.
  if (content.size() > kMaxTextFileBytes)
    return fail("write " + path + ": file too large (" + mib(content.size()) + ", at most " +
                mib(kMaxTextFileBytes) + ")");
  if (Status s = diskio::write_page_file(path, content); !s) return fail("write " + path + ": " + s.error());
  return {};
}

}  // namespace zuv::files
