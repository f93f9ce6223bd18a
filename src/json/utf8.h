// UTF-8 helpers of the reader.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zuv::json {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view s);
void append_utf8(std::string& out, uint32_t cp);

}  // namespace zuv::json
