// JSON arrays of 32-bit floats in their shortest form (45.45, not 45.45000076293945); a value
// that is not finite is written as null, as JSON has no form for it.
#pragma once

#include <span>
#include <string>

namespace zuv {

void append_float_array(std::string& out, std::span<const float> values);

}  // namespace zuv
