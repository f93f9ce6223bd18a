/*
 * Keeps one country file and its label on disk and moves text in and out of them. An operator's
 * file is read, unpacked or decoded, tested, and only then stored; reading the cache back tests
 * the text again, so a file changed on disk meanwhile is not handed out unchecked. Each operation
 * works out the folder afresh and passes on its error. A missing cache or label is an empty
 * success, not a failure.
 */
#include "cty_file/cty_cache.h"

#include <unistd.h>

#include <algorithm>

#include <spdlog/spdlog.h>

#include "common/unicode_space.h"
#include "diskio/atomic_write.h"
#include "files/folders.h"
#include "files/text_files.h"

namespace zuv {
namespace {

namespace fs = std::filesystem;

// The whole file when it is valid UTF-8; nothing for a missing, unreadable or other file.
std::optional<std::string> read_utf8(const fs::path& path) {
  auto text = files::read_file_text(path.string());
  if (!text) return std::nullopt;
  return std::move(text).value();
}

// The last component of the path as the operator named it ("dir/cty.dat/" gives "cty.dat"), or
// the whole path when it has none.
std::string label_of(const std::string& path) {
  std::string_view p = path;
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  const auto slash = p.rfind('/');
  std::string_view name = slash == std::string_view::npos ? p : p.substr(slash + 1);
  // "/" keeps its slash in the loop above and leaves an empty name, so the label is the whole
  // path, as it is for "dir/..".
  if (name.empty() || name == "." || name == ".." || name == "/") return to_utf8_lossy(path);
  return to_utf8_lossy(name);
}

bool ends_with_zip(std::string_view path) {
  // Without this, size() - 4 would wrap around for a shorter path and substr would throw.
  if (path.size() < 4) return false;
  std::string tail(path.substr(path.size() - 4));
  for (char& c : tail)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return tail == ".zip";
}

}  // namespace

Result<fs::path> cty_file_path(const shell::AppHandle&) {
  auto dir = files::app_data_dir_created();
  if (!dir) return Err{dir.error()};
  return *dir / kCtyFileName;
}

fs::path cty_source_path(const fs::path& cty_path) { return cty_path.parent_path() / kCtySourceFileName; }

// Does not test the text itself: cty_load_file and cty_download run cty_looks_valid and cty_fits
// before they call it.
Status cty_store(const shell::AppHandle& app, std::string_view text, std::string_view label) {
  auto path = cty_file_path(app);
  if (!path) return Err{path.error()};
  // The text goes first, and a failure returns before the label is touched, so the old label stays
  // with the old text.
  if (Status st = diskio::write_file_atomic(*path, text); !st) {
    // The writer names its temporary file or the rename; the operator knows the cache file.
    return fail("write " + path->string() + ": " + diskio::atomic_write_reason(st.error(), *path));
  }
  auto again = cty_file_path(app);
  if (!again) return Err{again.error()};
  (void)diskio::write_file_atomic(cty_source_path(*again), label);
  return {};
}

Result<std::optional<std::string>> cty_cached(const shell::AppHandle& app) {
  auto path = cty_file_path(app);
  if (!path) return Err{path.error()};
  auto text = read_utf8(*path);
  if (!text || !cty_looks_valid(*text)) return std::optional<std::string>{};
  return text;
}

Result<std::optional<std::string>> cty_source(const shell::AppHandle& app) {
  auto path = cty_file_path(app);
  if (!path) return Err{path.error()};
  auto text = read_utf8(cty_source_path(*path));
  if (!text) return std::optional<std::string>{};
  // A label of nothing but white space comes back as an empty string, which differs from no label.
  return std::optional<std::string>{std::string(trim_unicode(*text))};
}

Result<std::string> cty_load_file(const shell::AppHandle& app, const std::string& path) {
  // System calls end a path at its first NUL: "a.dat", NUL, ".zip" would open a.dat while
  // ends_with_zip saw an archive.
  if (path.find('\0') != std::string::npos) return fail("read " + to_utf8_lossy(path) + ": path contains a NUL character");
  auto bytes = files::read_file_bytes(path);
  if (!bytes) return Err{bytes.error()};
  std::string text;
  // The name alone decides: an archive without the ending is decoded as text and has to pass the
  // test below as such.
  if (ends_with_zip(path)) {
    auto extracted = cty_extract_dat(*bytes);
    if (!extracted) return Err{extracted.error()};
    text = std::move(extracted).value();
  } else {
    // A stray byte such as a Latin-1 E9 becomes U+FFFD here; stored as it came, it would make
    // read_utf8 refuse the whole cache later.
    text = to_utf8_lossy(*bytes);
  }
  if (!cty_looks_valid(text)) return fail(to_utf8_lossy(path) + " doesn't look like a cty.dat / WL_CTY.DAT country file");
  // What cty_cached could not hand out again never replaces the cache.
  if (Status fits = cty_fits(text); !fits) return fail(to_utf8_lossy(path) + ": country file " + fits.error());
  if (Status st = cty_store(app, text, label_of(path)); !st) return Err{st.error()};
  spdlog::info("cty: loaded country file path={}", path);
  return text;
}

// Both unlink results are dropped, so a second reset in a row succeeds too; only a failure to get
// the folder is reported.
Status cty_reset(const shell::AppHandle& app) {
  auto path = cty_file_path(app);
  if (!path) return Err{path.error()};
  (void)::unlink(path->c_str());
  auto again = cty_file_path(app);
  if (!again) return Err{again.error()};
  (void)::unlink(cty_source_path(*again).c_str());
  return {};
}

}  // namespace zuv
