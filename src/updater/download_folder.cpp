/*
 * Makes and remembers one private folder for downloaded packages, rechecking it before each reuse,
 * and builds a package's file name from its version.
 */
#include "updater/download_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>

#include "updater/platform.h"

namespace zuv::updater {

Status check_private_folder(const fs::path& folder) {
  struct stat st {};
  // lstat looks at a link itself, so a symbolic link to a folder is refused.
  if (::lstat(folder.c_str(), &st) != 0) return fail(std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return fail(folder.string() + " is not a folder");
  if (st.st_uid != ::geteuid()) return fail(folder.string() + " belongs to another user");
  // Any group or other permission bit fails: 0700 passes, 0750 does not.
  if ((st.st_mode & 077) != 0) return fail(folder.string() + " is not private");
  return {};
}

Result<fs::path> make_private_download_folder() {
  static std::mutex m;
  static fs::path made;
  // Held throughout, so two simultaneous first calls share one folder.
  std::lock_guard lock(m);
  if (!made.empty() && check_private_folder(made)) return made;
  std::error_code ec;
  const fs::path tmp = fs::temp_directory_path(ec);
  if (ec) return fail(ec.message());
  std::string name = (tmp / "zuv-rtty-update-XXXXXX").string();
  // mkdtemp replaces the X's in place, so name then holds the real path.
  if (!::mkdtemp(name.data())) return fail(std::strerror(errno));
  made = name;
  return made;
}

std::string package_file_name(std::string_view version) {
  std::string kept;
  for (char c : version)
    if (c == '.' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) kept += c;
  return "ZUV-RTTY_" + kept + "_" + std::string(kPlatformKey) + std::string(kPackageExtension);
}

}  // namespace zuv::updater
