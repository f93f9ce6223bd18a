// ADIF files too long for one message from the page, written in parts: the first part starts a
// temporary file of its own beside the target, later parts extend it, and the last one flushes it
// and renames it over the target, so the target only ever holds a whole file. A part that fails
// removes the temporary file, as do a new first part for the same target (a page that started
// again) and the end of the program. Only a few files are in progress at once: beyond them the one
// left longest without a part is given up.
// The caller holds the ADIF files' lock (adif_files.cpp): these share one list.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "common/result.h"
#include "common/transfer_limits.h"
#include "files/text_files.h"

namespace zuv::adif {

using files::kMaxFilesInParts;

// Starts the file of `target` with `content` ("write {tmp}: {reason}"), giving up any file of the
// same target still in progress.
Status begin_parts(const std::filesystem::path& target, std::string_view content);

// Adds `content` to the file of `target` in progress ("write {tmp}: {reason}"; "write {target}:
// the earlier parts of this file are missing" when none is; "write {tmp}: File too large" when
// the file would grow beyond `limit`, which gives it up). With `last` the file is flushed and
// renamed over the target ("write {target}: {reason}" when the rename fails).
Status continue_parts(const std::filesystem::path& target, std::string_view content, bool last,
                      uint64_t limit = limits::kMaxFileInPartsBytes);

// Gives up the file of `target` in progress, if there is one.
void drop_parts(const std::filesystem::path& target);

}  // namespace zuv::adif
