// Bytes from the cluster as text: every ill-formed sequence becomes one U+FFFD, replacing the
// maximal subpart of the sequence (Unicode's recommended practice), so the result is always valid
// UTF-8 and an ASCII byte is never swallowed by a broken sequence before it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zuv {

std::string utf8_lossy(std::string_view bytes);

// How many bytes at the end form the start of a character whose remaining bytes have not come
// yet (0 to 3): where a long run of bytes can be cut without splitting a character.
std::size_t utf8_unfinished_tail(std::string_view bytes);

}  // namespace zuv
