// An installation that the new version has not confirmed yet.
//
// An update exchanges the program folder F with ".F.previous" (install.h); from then on until the
// new version reports that it is up (ready_report.h), the installation must stay undoable, whatever
// is killed when. Beside the two folders lies the mark ".F.unconfirmed", one line:
//
//   ZUV-RTTY unconfirmed install <device> <inode>
//
// naming by its device and inode the folder that holds the new version. It is written (whole, by a
// rename, flushed) before the exchange and removed only after it is settled, so every state that a
// kill can leave reads clearly:
// - no mark: F is the installed version, confirmed;
// - a mark and F is the folder it names: F holds the new version, not confirmed yet; the previous
//   one is in ".F.previous";
// - a mark and F is another folder: the exchange never happened, or was already undone; the mark
//   is stale and goes.
// Settling takes an exclusive lock on the mark, so a restarter and a start by hand never both
// exchange the folders. Putting the previous version back and confirming are the only two ways to
// settle a mark.
//
// Everything here but mark_unconfirmed is made of system calls on paths prepared beforehand, and
// so may run in a child forked from the running program (restart.h) before it starts a program.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"

namespace zuv::updater {

namespace fs = std::filesystem;

// The paths of one installation, as plain strings made before any fork.
struct InstallPaths {
  std::string installed;  // F
  std::string previous;   // .F.previous beside it
  std::string mark;       // .F.unconfirmed beside it
  std::string parent;     // the folder holding all three
  std::string program;    // F/zuv-rtty
};

InstallPaths install_paths(const fs::path& installed);

// The installation a program folder belongs to: F itself, or F when the folder is ".F.previous".
InstallPaths install_paths_of(const fs::path& own_folder);

// Writes the mark for the folder `new_version` (before it is exchanged into place). Error: the
// writer's text.
Status mark_unconfirmed(const InstallPaths& paths, const fs::path& new_version);

enum class InstallState {
  confirmed,    // no mark (a stale one is removed on the way)
  unconfirmed,  // F holds the new version, not confirmed yet
};

// What the mark says now; removes a stale mark.
InstallState install_state(const InstallPaths& paths);

// The new version is up: the mark goes. Nothing without a mark.
void confirm_install(const InstallPaths& paths);

// When F holds an unconfirmed new version: the previous version is exchanged back into F and the
// mark goes. Answers true when the folders were exchanged; errno is set when they could not be.
bool put_previous_back(const InstallPaths& paths);

}  // namespace zuv::updater
