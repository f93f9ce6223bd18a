// What this build of the program installs: the release package for 64-bit Linux. The maker's
// version document lists one entry per platform under "files"; this build reads its own.
#pragma once

#include <string_view>

namespace zuv::updater {

// The key under "files" in the version document, and the second part of the package's file name.
inline constexpr std::string_view kPlatformKey = "linux-x64";
// The release package: a gzip-compressed tar archive of the program folder.
inline constexpr std::string_view kPackageExtension = ".tar.gz";
// The reply of update_check when a newer release has no usable package for this platform.
inline constexpr std::string_view kNoInstallerText = "no installer for this Linux version";

}  // namespace zuv::updater
