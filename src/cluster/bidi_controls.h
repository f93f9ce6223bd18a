// Characters that reorder the text around them on screen (Unicode's Bidi_Control: U+061C,
// U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069). A cluster line is shown as it came, and one
// such character (a right-to-left override, say) would turn the rest of the line around in the
// cluster window, so they are taken out of every line before anything shows or parses it.
#pragma once

#include <string>

namespace zuv {

// Removes them from valid UTF-8 text, in place.
void drop_bidi_controls(std::string& utf8);

}  // namespace zuv
