// The SCP line rule: which lines of a Super Check Partial text are calls, in which form.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuv {

// One line (without its line feed): trimmed of Unicode white space, comments ("#", "!") and blanks
// skipped, ASCII letters upper-cased; kept when 3 to 12 bytes of A-Z, 0-9 and "/" with at least one
// letter and one digit.
std::optional<std::string> parse_scp_line(std::string_view line);

// A whole text cut at line feeds with the line rule, sorted by byte value, without duplicates.
std::vector<std::string> parse_scp_text(std::string_view text);

}  // namespace zuv
