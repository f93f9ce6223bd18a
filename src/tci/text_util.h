// Trimming of Unicode white space in UTF-8 texts (the operator's texts may hold any of them).
#pragma once

#include <string>
#include <string_view>

namespace zuv {

std::string_view trim_unicode_space_end(std::string_view s);
std::string_view trim_unicode_space(std::string_view s);

// The text with every byte that is not part of valid UTF-8 replaced by U+FFFD, so text from the
// radio can always be written as JSON.
std::string utf8_sanitize(std::string_view s);

}  // namespace zuv
