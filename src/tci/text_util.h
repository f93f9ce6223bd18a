// Trimming of Unicode white space in UTF-8 texts (the operator's texts may hold any of them).
#pragma once

#include <string_view>

namespace zuv {

std::string_view trim_unicode_space_end(std::string_view s);
std::string_view trim_unicode_space(std::string_view s);

}  // namespace zuv
