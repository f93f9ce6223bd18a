// Starting other programs: the system's default handler for a link, a file or a folder
// (xdg-open), always with separate arguments and never through a shell. Nothing is waited for.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace zuv::shell {

// Starts `program` (looked up in PATH) with `args`; returns once it has started. The child is
// reaped in the background. Error: the system's text of the failed start.
Status spawn_detached(const std::string& program, const std::vector<std::string>& args);

// Opens a file or folder path with the default handler.
Status open_path(std::string_view path);

// Opens a web address with the default handler; only http, https and mailto addresses, and none
// with a control character in it.
Status open_url(std::string_view url);

}  // namespace zuv::shell
