// At start: the temporary files that writes of an earlier run left behind when the program was
// killed in the middle of one are removed, in the folders the program writes to (the application
// data folder and its logs, the default ADIF and call-history folders), and the log says so. Only
// while no other copy of the program uses the same application data folder: a write of that copy
// may be under way.
#pragma once

#include <filesystem>

namespace zuv {

// `app_data`: the application data folder (it exists). Keeps a lock on it for the life of the
// process.
void remove_leftovers_at_start(const std::filesystem::path& app_data);

}  // namespace zuv
