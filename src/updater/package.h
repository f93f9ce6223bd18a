// The release package for Linux: a gzip-compressed tar archive (ustar) of the program folder
//
//   zuv-rtty/zuv-rtty                  the program (executable)
//   zuv-rtty/PACKAGE                   "ZUV-RTTY <version> linux-x64", then the package's entries, one
//                                      per line (folders end in "/"): marks a folder installed from
//                                      it, and says which files in that folder are the package's
//   zuv-rtty/resources/WHATS-NEW.txt   the release notes
//   zuv-rtty/…                         whatever else the release ships
//
// A user installs it without root by unpacking it where they keep their programs
// (tar -xzf ZUV-RTTY_2.1.9_linux-x64.tar.gz -C ~/.local/opt) and starting zuv-rtty/zuv-rtty.
//
// Reading one is plain code: the archive is held in memory, every name is checked, and only
// regular files and folders are taken. Plain code, no files.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace zuv::updater {

// The folder every entry of the archive lies in, and the name of the program inside it.
inline constexpr std::string_view kPackageTop = "zuv-rtty";
inline constexpr std::string_view kProgramName = "zuv-rtty";
inline constexpr std::string_view kPackageMarker = "PACKAGE";

// Bounds on what one package may unpack to.
inline constexpr uint64_t kMaxPackageUnpackedBytes = 512ull << 20;
inline constexpr size_t kMaxPackageEntries = 10000;

struct PackageFile {
  std::string path;  // inside the top folder, "/"-separated: "zuv-rtty", "resources/WHATS-NEW.txt"
  std::string data;
  bool executable = false;
};

struct Package {
  std::vector<std::string> folders;  // inside the top folder, parents before children
  std::vector<PackageFile> files;
};

// The entries of a package as PACKAGE lists them: "resources/", "resources/WHATS-NEW.txt", …
std::set<std::string> package_entries(const Package& package);

// The entries PACKAGE lists (empty for a package made before PACKAGE listed them). `text` is the
// whole file; its first line is the version line.
std::set<std::string> package_listed_entries(std::string_view text);

// Error texts: "gzip: …", "tar: …" (a damaged header, an entry outside the top folder, a name that
// is not plain, a link or device or any other kind of entry, an entry given twice), "no PACKAGE
// in the package", "no program in the package", "PACKAGE does not list the package's own files".
// `max_unpacked`: the most bytes the archive may unpack to.
Result<Package> read_package(std::string_view tar_gz, uint64_t max_unpacked = kMaxPackageUnpackedBytes);

}  // namespace zuv::updater
