// The per-start secret that a page must present to open the command socket.
#pragma once

#include <string>
#include <string_view>

namespace zuv::shell {

// 256 random bits from the system's generator, as 64 lower-case hex digits.
std::string make_token();

// Comparison whose time does not depend on where the texts differ.
bool token_equal(std::string_view a, std::string_view b);

}  // namespace zuv::shell
