// The cached country file ("cty.dat" in the application data folder) and its origin label
// ("cty.source.txt"). The back end never parses the format: it fetches, tests, caches and hands
// out the text; the front end reads it. Nothing stays in memory between calls. Blocking: run these
// on the blocking pool.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "cty_file/cty_text.h"
#include "shell/app.h"

namespace zuv {

inline constexpr const char* kCtyFileName = "cty.dat";
inline constexpr const char* kCtySourceFileName = "cty.source.txt";

// The application data folder (created with its parents) joined with "cty.dat";
// "app_data_dir: {}", "create_dir_all: {}".
Result<std::filesystem::path> cty_file_path(const shell::AppHandle& app);
std::filesystem::path cty_source_path(const std::filesystem::path& cty_path);

// Replaces the cache with the text and the label: "write {cty.dat}: {why}" when the text cannot be
// written (the label's own failure is ignored). Both go through a temporary file and a rename.
Status cty_store(const shell::AppHandle& app, std::string_view text, std::string_view label);

// cty_cached: the cache's text when it is UTF-8 and valid, else nothing.
Result<std::optional<std::string>> cty_cached(const shell::AppHandle& app);
// cty_source: the label, trimmed of Unicode white space; nothing when it cannot be read as UTF-8.
Result<std::optional<std::string>> cty_source(const shell::AppHandle& app);
// cty_load_file: a file chosen by the operator (".zip" in any case: unpacked), tested and cached;
// answers its text. "read {path}: {why}", the ZIP reader's texts,
// "{path} doesn't look like a cty.dat / WL_CTY.DAT country file", "{path}: country file too large
// (…)" (a text cty_cached could not hand out), "write {}: {}".
Result<std::string> cty_load_file(const shell::AppHandle& app, const std::string& path);
// cty_reset: removes both files (a missing file is no error).
Status cty_reset(const shell::AppHandle& app);

}  // namespace zuv
