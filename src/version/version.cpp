/*
 * Hands callers the version text that the ZUV_PROGRAM_VERSION macro supplies at compile time.
 */
#include "version/version.h"

namespace zuv {

std::string_view program_version() { return ZUV_PROGRAM_VERSION; }

}  // namespace zuv
