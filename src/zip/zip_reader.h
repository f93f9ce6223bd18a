// A small reader of ZIP archives held whole in memory: finds one entry by name and returns its
// bytes, stored or deflated. It reads only the end-of-central-directory record, the central
// directory, the chosen entry's local header and its data; it writes nothing and keeps nothing.
//
// Names: each wanted name is compared, without regard to ASCII case, with the entry's base name
// (the part after its last "/" or "\"); a wanted name "*<suffix>" takes the first entry whose base
// name ends with the suffix. The first wanted name that finds an entry decides.
//
// Errors ("zip: ..." texts): "not a zip file", "zip: truncated", "zip: bad central directory",
// "zip: none of [..] in archive (..)", "zip: bad local header", "zip: truncated entry",
// "zip: {name} uses unsupported method {n}", "zip: inflate {name}: {why}", and for data that does not
// match the directory "zip: {name}: CRC-32 mismatch" and "zip: {name}: size does not match the
// directory". An entry is never inflated beyond `max_bytes`. Error texts are bounded: a name in them
// is cut after 256 bytes, and the list of an archive's names after 4 KiB ("… and N more").
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace zuv {

// The largest entry the program unpacks (the Club Log user list is far smaller).
inline constexpr uint64_t kZipMaxEntryBytes = 256ull << 20;

struct ZipEntry {
  std::string name;  // as stored, invalid UTF-8 replaced by U+FFFD
  std::string data;
};

Result<ZipEntry> zip_read_entry(std::string_view archive, std::span<const std::string_view> wanted,
                                uint64_t max_bytes = kZipMaxEntryBytes);

}  // namespace zuv
