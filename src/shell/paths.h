// Where the program keeps its files, from the XDG variables and HOME (so a test can run in its
// own temporary HOME).
#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace zuv::shell {

// The folder name under the data home; the program's identifier.
inline constexpr std::string_view kAppIdentifier = "zuv-rtty";

// $XDG_DATA_HOME/zuv-rtty, else $HOME/.local/share/zuv-rtty. Not created here.
Result<std::filesystem::path> app_data_dir();

// The user's home folder ($HOME).
Result<std::filesystem::path> home_dir();

// The user's known Documents folder: XDG_DOCUMENTS_DIR from user-dirs.dirs under
// $XDG_CONFIG_HOME (else ~/.config), when it names a folder other than the home folder itself.
Result<std::filesystem::path> known_documents_dir();

// A file shipped with the program: "resources" beside the executable, joined with `relative`
// (no absolute path, no ".."). Not checked for existence.
Result<std::filesystem::path> resource_path(std::string_view relative);

}  // namespace zuv::shell
