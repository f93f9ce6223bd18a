// Reading and writing the small text files of the interface (macro sets, button sets, ADIF).
// Blocking: run these on the blocking pool. Paths come from the page and are opened through
// diskio/page_files.h (no NUL, regular files only, never a blocking open).
#pragma once

#include <string>

#include "common/result.h"
#include "common/transfer_limits.h"

namespace zuv::files {

// Largest file read or written whole for the page.
inline constexpr size_t kMaxTextFileBytes = limits::kMaxTextFileBytes;

// What a text may take inside one reply to the page, as a JSON string: the message less the
// reply's own frame.
inline constexpr size_t kMaxTextJsonBytes = limits::kMaxMessageBytes - limits::kMessageEnvelopeBytes;

// "file too large to send (… MiB as JSON text, at most … MiB)" when a text whose JSON string takes
// `json_bytes` cannot travel in one reply; success otherwise. Callers measure before they build.
Status check_sendable(size_t json_bytes);

// The whole file as bytes; "read {path}: {cause}".
Result<std::string> read_file_bytes(const std::string& path);
// The whole file as UTF-8 text (a byte-order mark is kept); a file that is not valid UTF-8 fails
// with "read {path}: stream did not contain valid UTF-8", one whose text would not fit one message
// to the page as a JSON string with "read {path}: file too large to send (…)".
Result<std::string> read_file_text(const std::string& path);
// Where a write stands in its file: the whole file (the usual case), or one part of a file too
// long for one message from the page. The parts come in order, each once the one before is written.
struct WritePart {
  bool continued = false;  // continues the file that the earlier parts began
  bool more = false;       // more parts follow
};

// Files in parts in progress at once: a page writes one at a time. Beyond them the one left longest
// without a part is given up, and its next part is refused.
inline constexpr size_t kMaxFilesInParts = 4;

// Creates or replaces the file with `content`; the folder must exist. "write {path}: {cause}".
// A file in parts: the first part replaces the file, the others are added at its end, up to
// limits::kMaxFileInPartsBytes in all ("write {path}: file too large (…)"); a part that continues
// no file begun fails with "write {path}: the earlier parts of this file are missing". As a whole
// file is, it is written in place: the operator picked it, and its folder may not let us create a
// temporary file beside it.
Status save_file_text(const std::string& path, const std::string& content, WritePart part = {});

}  // namespace zuv::files
