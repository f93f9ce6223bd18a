// Where a downloaded package waits for its installation: a folder of this run of the program in the
// temporary folder ($TMPDIR, else /tmp), "zuv-rtty-update-XXXXXX", made new (mkdtemp: mode 0700,
// ours, a name nobody could have put there first) at the first download and used by every later
// one of the run. The temporary folder is shared by every user of the machine: a fixed name there
// could be taken by anybody first, and would block every update.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace zuv::updater {

namespace fs = std::filesystem;

// This run's folder, made at the first call (and again when it has gone). Errors: the system's
// text of the failed creation.
Result<fs::path> make_private_download_folder();

// Whether the folder is still ours alone: "{folder} is not a folder", "{folder} belongs to another
// user", "{folder} is not private" when anybody else could enter it, or the system's text.
Status check_private_folder(const fs::path& folder);

// "ZUV-RTTY_{version}_linux-x64.tar.gz" with every character of the version removed except ".",
// ASCII letters and digits ("2.2.0-rc1" gives "ZUV-RTTY_2.2.0rc1_linux-x64.tar.gz").
std::string package_file_name(std::string_view version);

}  // namespace zuv::updater
