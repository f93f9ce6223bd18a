#include "files/text_files.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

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

Status too_large(const std::string& path, size_t bytes, size_t most) {
  return fail("write " + path + ": file too large (" + mib(bytes) + ", at most " + mib(most) + ")");
}

// The files in parts in progress and their lengths so far, the one extended longest ago first.
struct InParts {
  std::string path;
  size_t bytes = 0;
};
std::mutex g_parts_lock;
std::vector<InParts> g_parts;

std::vector<InParts>::iterator find_parts(const std::string& path) {
  return std::find_if(g_parts.begin(), g_parts.end(), [&](const InParts& f) { return f.path == path; });
}

void forget_parts(const std::string& path) {
  std::lock_guard lock(g_parts_lock);
  if (auto it = find_parts(path); it != g_parts.end()) g_parts.erase(it);
}

Status save_part(const std::string& path, const std::string& content, WritePart part) {
  std::lock_guard lock(g_parts_lock);
  auto it = find_parts(path);
  const bool begun = it != g_parts.end();
  if (part.continued && !begun) return fail("write " + path + ": the earlier parts of this file are missing");
  size_t bytes = part.continued ? it->bytes + content.size() : content.size();
  if (begun) g_parts.erase(it);  // continued below, or started again by a new first part
  if (bytes > limits::kMaxFileInPartsBytes) return too_large(path, bytes, limits::kMaxFileInPartsBytes);
  Status s = part.continued ? diskio::append_page_file(path, content) : diskio::write_page_file(path, content);
  if (!s) return fail("write " + path + ": " + s.error());
  if (part.more) {
    if (g_parts.size() >= kMaxFilesInParts) g_parts.erase(g_parts.begin());
    g_parts.push_back({path, bytes});
  }
  return {};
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

Status save_file_text(const std::string& path, const std::string& content, WritePart part) {
  if (!part.continued && !part.more) {
    // What is saved whole here must be readable again by read_file_text.
    if (content.size() > kMaxTextFileBytes) return too_large(path, content.size(), kMaxTextFileBytes);
    forget_parts(path);  // a whole file replaces one that a page began and never finished
    if (Status s = diskio::write_page_file(path, content); !s) return fail("write " + path + ": " + s.error());
    return {};
  }
  return save_part(path, content, part);
}

}  // namespace zuv::files
