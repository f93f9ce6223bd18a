#include "updater/download_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "updater/platform.h"

namespace zuv::updater {
namespace {

Status check_owned_folder(const fs::path& folder, struct stat& st) {
  if (::lstat(folder.c_str(), &st) != 0) return fail(std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return fail(folder.string() + " is not a folder");
  if (st.st_uid != ::geteuid()) return fail(folder.string() + " belongs to another user");
  return {};
}

}  // namespace

Result<fs::path> download_folder_path() {
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  if (ec) return fail(ec.message());
  return tmp / ("zuv-rtty-update-" + std::to_string(::geteuid()));
}

Result<fs::path> make_private_download_folder() {
  auto folder = download_folder_path();
  if (!folder) return folder;
  std::error_code ec;
  fs::create_directories(folder->parent_path(), ec);
  if (ec) return fail(ec.message());
  if (::mkdir(folder->c_str(), 0700) != 0 && errno != EEXIST) return fail(std::strerror(errno));
  struct stat st {};
  if (Status s = check_owned_folder(*folder, st); !s) return Err{s.error()};
  if ((st.st_mode & 077) != 0 && ::chmod(folder->c_str(), 0700) != 0) return fail(std::strerror(errno));
  return folder;
}

Status check_private_folder(const fs::path& folder) {
  struct stat st {};
  if (Status s = check_owned_folder(folder, st); !s) return s;
  if ((st.st_mode & 077) != 0) return fail(folder.string() + " is not private");
  return {};
}

std::string package_file_name(std::string_view version) {
  std::string kept;
  for (char c : version)
    if (c == '.' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) kept += c;
  return "ZUV-RTTY_" + kept + "_" + std::string(kPlatformKey) + std::string(kPackageExtension);
}

}  // namespace zuv::updater
