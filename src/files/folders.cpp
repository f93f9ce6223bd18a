/*
 * Works out which folder to use for documents, application data and recordings, and opens folders
 * in the file manager. The lookups try one source after another and pass on an error only when
 * none is left. Both open functions check the path's form first, then use stat to confirm a
 * folder, and only then call shell::open_path.
 */
#include "files/folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "common/unicode_space.h"
#include "diskio/page_files.h"
#include "shell/opener.h"
#include "shell/paths.h"

namespace zuv::files {
namespace fs = std::filesystem;

Result<fs::path> documents_dir() {
  if (auto known = shell::known_documents_dir()) return *known;
  if (auto home = shell::home_dir()) return *home / "Documents";
  auto data = shell::app_data_dir();
  if (data) return *data;
  return fail("documents folder: " + data.error());
}

Result<fs::path> app_data_dir_created() {
  auto dir = shell::app_data_dir();
  if (!dir) return fail("app_data_dir: " + dir.error());
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (ec) return fail("create_dir_all: " + ec.message());
  return *dir;
}

Result<fs::path> recordings_dir(const std::optional<std::string>& folder) {
  if (folder) {
    std::string_view trimmed = trim_unicode(*folder);
    // The trimmed text is what is returned, so spaces around a given name are dropped; a blank one
    // falls through to the default.
    if (!trimmed.empty()) return fs::path(std::string(trimmed));
  }
  auto docs = documents_dir();
  if (!docs) return fail(docs.error());
  return *docs / "ZUV-RTTY Recordings";
}

Status open_recordings_folder(const std::optional<std::string>& folder, const std::optional<std::string>& last) {
  // Both paths are checked before either is used, so a bad `folder` is refused even when `last`
  // would have been opened. c_str() below would end at an embedded NUL and name another path.
  for (const auto* given : {&folder, &last})
    if (*given)
      if (Status s = diskio::check_page_path(**given); !s) return s;
  fs::path dir;
  struct stat st {};
  // A `last` that has since been removed, or names a file, is no error: the recordings folder
  // opens instead. stat follows symbolic links, so a link to a folder counts.
  if (last && !last->empty() && ::stat(last->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    dir = *last;
  } else {
    auto rec = recordings_dir(folder);
    if (!rec) return fail(rec.error());
    dir = *rec;
  }
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(ec.message());
  // create_directories accepts an existing file of that name without a word.
  if (::stat(dir.c_str(), &st) != 0) return fail(std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return fail(std::strerror(ENOTDIR));
  return shell::open_path(dir.string());
}

Status open_folder(const std::string& path) {
  if (Status s = diskio::check_page_path(path); !s) return s;
  struct stat st {};
  if (path.empty()) return fail(std::strerror(ENOENT));
  // errno is read at once, before another call can change it.
  if (::stat(path.c_str(), &st) != 0) return fail(std::strerror(errno));
  // The default handler of a file may run it (a .desktop file, a script): folders only.
  if (!S_ISDIR(st.st_mode)) return fail(std::strerror(ENOTDIR));
  return shell::open_path(path);
}

}  // namespace zuv::files
