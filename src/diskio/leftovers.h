// Temporary files that this program's writes left behind when they were cut short (the program
// killed between creating its temporary file and renaming it over the target). The atomic writer
// names them "<target>.tmp.XXXXXX", and a download "<stem>.part.XXXXXX", the X six letters or
// digits; nothing else ever removes them.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>

namespace zuv::diskio {

// Removes from `folder` the regular files of this user named "<base>.tmp.XXXXXX" or
// "<base>.part.XXXXXX" for which own_base(base) holds: only names of the program's own files in a
// folder it writes to. Never follows a link (the folder itself included), never removes anything
// but a regular file. Answers how many were removed.
size_t remove_leftover_temporaries(const std::filesystem::path& folder,
                                   const std::function<bool(std::string_view base)>& own_base);

}  // namespace zuv::diskio
