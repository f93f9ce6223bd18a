// What's new after an update, and the maker's update page.
//
// "last_version.txt" in the application data folder holds the version that started last, rewritten
// at every start; when it held another version, the release notes "WHATS-NEW.txt" (shipped in the
// program's resources folder) are opened once, with the system's default handler for text files.
#pragma once

#include "common/result.h"
#include "shell/app.h"

namespace zuv::updater {

inline constexpr const char* kLastVersionFile = "last_version.txt";
inline constexpr const char* kWhatsNewFile = "WHATS-NEW.txt";

// At start-up, on the main thread: reports through the log only, never stops the start.
void whats_new_check(const shell::AppHandle& app);

// Opens WHATS-NEW.txt: the shell's error for the resource path, "WHATS-NEW.txt not found", or the
// opener's error.
Status open_whats_new(const shell::AppHandle& app);

// Opens the maker's update page ("{site}/dozuvoz/") in the default browser; the opener's error.
Status open_update_page(const shell::AppHandle& app);

}  // namespace zuv::updater
