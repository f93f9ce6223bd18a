// The program's version ("2.1.9"), fixed when the program is linked: the build's version comes from
// the library beside this header, and a program linked with a definition of its own (a test build
// at another version, cmake/program.cmake) carries that one everywhere instead.
#pragma once

#include <string_view>

namespace zuv {

std::string_view program_version();

}  // namespace zuv
