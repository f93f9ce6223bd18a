#include "files/text_files.h"

#include <cstdio>

#include "diskio/page_files.h"
#include "json/write.h"
#include "scp/unicode_space.h"

namespace zuv::files {

namespace {

// What a text may take inside a reply: the message less the reply's own frame.
constexpr size_t kMaxTextJsonBytes = limits::kMaxMessageBytes - limits::kMessageEnvelopeBytes;

std::string mib(size_t bytes) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
  return buf;
}

}  // namespace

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
  if (size_t as_json = json::string_size(*bytes); as_json > kMaxTextJsonBytes)
    return fail("read " + path + ": file too large to send (" + mib(as_json) + " as JSON text, at most " +
                mib(kMaxTextJsonBytes) + ")");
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
