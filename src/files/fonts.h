// The installed font families for the Display settings, from fontconfig.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace zuv::files {

struct FontInfo {
  std::string name;
  bool mono = false;  // every installed face of the family is monospaced
};

// Blocking (reads every font's description): run it on the blocking pool. Families sorted by name
// in byte order; hidden families (a name beginning with ".") and nameless faces are left out.
Result<std::vector<FontInfo>> list_system_fonts();

nlohmann::ordered_json fonts_json(const std::vector<FontInfo>& fonts);

}  // namespace zuv::files
