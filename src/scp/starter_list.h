// The call list carried by the program, one call per line.
#pragma once

#include <string_view>

namespace zuv {

std::string_view starter_list_text();

}  // namespace zuv
