/*
 * Parses the document, compares its version with the running one and, only for a newer one,
 * gathers the platform's package entry and the notes into an UpdateInfo. The small helpers turn
 * absent or mistyped values into null, an empty text or 0, so the main path needs no type checks.
 */
#include "updater/version_document.h"

#include "common/ascii.h"
#include "common/unicode_space.h"
#include "json/parse.h"
#include "updater/platform.h"
#include "updater/version_compare.h"

namespace zuv::updater {
namespace {

// Null in gives null out, so lookups can be nested: without "files", the platform lookup and those
// below it give null as well.
const json::Value* member(const json::Value* v, std::string_view key) {
  return (v && v->is_object()) ? v->find(key) : nullptr;
}

std::string text_or_empty(const json::Value* v) { return (v && v->is_string()) ? v->as_string() : std::string(); }

// Only a non-negative integer that fits in 64 bits counts; a fraction, a negative or a larger
// number (kept as floating point by the reader) is no size.
uint64_t size_or_zero(const json::Value* v) {
  if (!v || !v->is_number() || v->as_number().kind != json::NumberKind::unsigned_int) return 0;
  return v->as_number().u;
}

}  // namespace

Result<std::optional<UpdateInfo>> read_version_document(std::string_view body, std::string_view running) {
  auto doc = json::parse(to_utf8_lossy(body));
  if (!doc) return fail("bad version info: " + doc.error());
  const json::Value* root = &*doc;

  const std::string version = text_or_empty(member(root, "version"));
  // Decided before the package is looked up, so a document with nothing newer is no error even
  // when it lacks this platform.
  if (version.empty() || !is_newer_version(version, running)) return std::optional<UpdateInfo>{};

  const json::Value* entry = member(member(root, "files"), kPlatformKey);
  UpdateInfo info;
  info.url = text_or_empty(member(entry, "url"));
  // A missing entry leaves the address empty, which fails here too.
  if (!info.url.starts_with("https://")) return fail(std::string(kNoInstallerText));
  info.version = version;
  info.current = std::string(running);
  info.notes_en = text_or_empty(member(root, "notes_en"));
  info.notes_it = text_or_empty(member(root, "notes_it"));
  info.size = size_or_zero(member(entry, "size"));
  // An absent digest stays empty and does not fail the reading.
  info.sha256 = ascii_lower(text_or_empty(member(entry, "sha256")));
  return std::optional<UpdateInfo>{std::move(info)};
}

}  // namespace zuv::updater
