// Contest call-history files (N1MM format, parsed by the front end) in the CALLHISTORY folder: its
// place, the files the program carries, listing, reading and downloading. No state between calls.
// The blocking functions run on the blocking pool; each answers a value or one error text.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "common/result.h"
#include "shell/app.h"

namespace zuv {

// The given folder (trimmed, when not blank) or <Documents>/ZUV-RTTY, joined with "CALLHISTORY";
// fails with the text of documents_dir.
Result<std::filesystem::path> callhistory_folder(const std::optional<std::string>& folder);

// callhistory_dir: the folder, created with its parents ("create {}: {}"), with every carried file
// that is missing written into it (an existing file or folder of that name is left alone; a failed
// write is ignored). Answers the folder's path as text.
Result<std::string> callhistory_dir(const std::optional<std::string>& folder);

// callhistory_list: the ".txt" and ".csv" regular files of `dir` (no folders, no symbolic links) as
// [{"name","size","mtimeMs"}], ordered by name without regard to ASCII case (stable).
// "{dir}: {why}" when the folder cannot be listed.
Result<nlohmann::ordered_json> callhistory_list(const std::string& dir);

// callhistory_read: the file's text; UTF-8 as it is, anything else read as ISO-8859-1.
// "bad file name" for a name holding "/", "\", ".." or NUL; "{path}: {why}" when unreadable or
// too large for one reply ("file too large to send (…)").
Result<std::string> callhistory_read(const std::string& dir, const std::string& name);

// Every byte as the character of the same code (U+0000 to U+00FF), in UTF-8.
std::string latin1_to_string(std::string_view bytes);
// What latin1_to_string(bytes) takes as a JSON string, without building it.
size_t latin1_json_size(std::string_view bytes);
// Whether callhistory_read could send a file of these bytes in one reply: the cause when it could not.
Status callhistory_sendable(std::string_view bytes);

// callhistory_download: GET {site}{id}.txt (user agent "ZUV-RTTY/2.1.9", 60 s) into "{dir}/{id}.txt"
// through a temporary file of its own ("{id}.txt.tmp.XXXXXX"). Answers the file name. Fails with
// "bad contest id", "{url}: {reason}" (also for a body callhistory_read could not send),
// "file not yet available on the site" (404), "the site did not return a call history file",
// "{tmp}: {why}", "{target}: {why}".
boost::asio::awaitable<Result<std::string>> callhistory_download(std::string dir, std::string id, std::string site,
                                                                 shell::AppHandle app);

}  // namespace zuv
