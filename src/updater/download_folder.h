// Where a downloaded package waits for its installation: a folder of this user in the temporary
// folder ($TMPDIR, else /tmp), "zuv-rtty-update-<uid>", that nobody else may enter. The temporary
// folder is shared by every user of the machine, so the folder must be ours and closed (0700)
// before a package is written to it or read back from it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace zuv::updater {

namespace fs = std::filesystem;

// The folder's path (not created).
Result<fs::path> download_folder_path();

// Creates the folder with mode 0700 (and missing parents), or checks an existing one: it must be a
// folder, not a link, and belong to this user; group and other rights are taken away. Errors: the
// system's text, "{folder} is not a folder", "{folder} belongs to another user".
Result<fs::path> make_private_download_folder();

// The same checks without creating or changing anything: "{folder} is not private" when anybody
// else could enter it.
Status check_private_folder(const fs::path& folder);

// "ZUV-RTTY_{version}_linux-x64.tar.gz" with every character of the version removed except ".",
// ASCII letters and digits ("2.2.0-rc1" gives "ZUV-RTTY_2.2.0rc1_linux-x64.tar.gz").
std::string package_file_name(std::string_view version);

}  // namespace zuv::updater
