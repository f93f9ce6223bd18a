// Windows-1252 as the WHATWG Encoding Standard defines it: every byte stands for one character,
// so the conversion never fails. Bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D, which the code page leaves
// unassigned, stand for the C1 control characters of the same value.
#pragma once

#include <string>
#include <string_view>

namespace zuv::adif {

// Appends the UTF-8 form of the Windows-1252 bytes to out.
void append_cp1252(std::string& out, std::string_view bytes);
std::string cp1252_to_string(std::string_view bytes);

}  // namespace zuv::adif
