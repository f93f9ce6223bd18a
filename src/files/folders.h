// The user's folders that several areas share: the Documents folder and the recordings folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"

namespace zuv::files {

// The first that can be had: the known Documents folder (XDG user dirs), the home folder joined with
// "Documents" (not checked for existence), the application data folder; else
// "documents folder: {}" with the cause. Nothing is created.
Result<std::filesystem::path> documents_dir();

// The application data folder, created with its parents when missing: "app_data_dir: {}" when it
// cannot be named, "create_dir_all: {}" when it cannot be made.
Result<std::filesystem::path> app_data_dir_created();

// The given folder when it is not blank (trimmed of white space at both ends), else
// documents_dir() joined with "ZUV-RTTY Recordings"; the error of documents_dir() unchanged.
Result<std::filesystem::path> recordings_dir(const std::optional<std::string>& folder);

// rec_open_folder: `last` when given and it names an existing folder, else recordings_dir;
// creates it with its parents, then shows it in the file manager. Errors: the system's text; a
// path with a NUL in it is refused.
Status open_recordings_folder(const std::optional<std::string>& folder, const std::optional<std::string>& last);

// open_folder: the path must be an existing folder ("Not a directory" otherwise: the default
// handler of a file may run it); then the file manager shows it.
Status open_folder(const std::string& path);

}  // namespace zuv::files
