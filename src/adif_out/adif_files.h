// The ADIF files the back end writes for the page: the ADIF copy of the open log, rewritten whole
// or extended by a few records, and the folder of the macro-set files. The page builds every ADIF
// text; field lengths in it count UTF-8 bytes (see adif_in/normalise.h).
// Blocking: run these on the blocking pool. The ADIF file work of the whole program runs one call
// at a time, so a rewrite and an append never meet on the same file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"
#include "files/text_files.h"

namespace zuv::adif {

// The log name as a file name: ASCII letters, digits, "-", "_", " " and "." stay, everything else
// (each non-ASCII character once) becomes "_"; then blanks and dots are removed at both ends; an
// empty result is "zuv-rtty-log". The result never holds a folder separator and never starts with
// a dot, so it always names a file inside the folder.
std::string sanitize_file_name(std::string_view name);

// The folder given, trimmed, when not blank; else Documents joined with "ZUV-RTTY"
// (the error of documents_dir unchanged). Nothing is created.
Result<std::filesystem::path> adif_base_folder(const std::optional<std::string>& folder);

// Where a call of adif_write stands in its file (see file_parts.h): the file is put in place by
// its last part.
using files::WritePart;

// adif_write: creates the folder ("create {}: {}"), writes <folder>/<clean name>.adi through a
// temporary file of its own ("<…>.adi.tmp.XXXXXX"), flushed and renamed over the target
// ("write {tmp}: {}" / "write {final}: {}"); a file in parts gets there with its last part.
// Replies the final path.
Result<std::string> adif_write(const std::optional<std::string>& folder, const std::string& name,
                               const std::string& content, WritePart part = {});

// adif_append: the path must end in ".adi" in any case ("not an ADIF file") and exist
// ("open {}: {}"). The record goes at the end, then the file is flushed to the disk (a failure
// there replies the system's text alone). An append never leaves part of a record behind: a write
// that fails is cut off again. It is refused ("write {}: {}") when the file does not end with a
// whole record or header, so a record is never glued to a broken one; the page then rewrites.
Status adif_append(const std::string& path, const std::string& record);

// macro_dir: <base folder>/MACROS, created with its parents ("create {}: {}"); replies its path.
Result<std::string> macro_dir(const std::optional<std::string>& folder);

}  // namespace zuv::adif
