#include "dsp/spectrum/json_floats.h"

#include <cmath>
#include <iterator>

#include <fmt/format.h>

namespace zuv {

void append_float_array(std::string& out, std::span<const float> values) {
  out += '[';
  bool first = true;
  auto it = std::back_inserter(out);
  for (float v : values) {
    if (!first) out += ',';
    first = false;
    if (std::isfinite(v)) fmt::format_to(it, "{}", v);
    else out += "null";
  }
  out += ']';
}

}  // namespace zuv
