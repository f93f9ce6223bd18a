// run_installer: installs the package that update_download checked, and restarts the program.
//
// The Linux form of the installation (no root, no shell, no path from the page):
// 1. The path must be a package that update_download wrote and checked in this run; the package
//    is read back from the private download folder (0700, ours) without following links, and its
//    SHA-256 is taken again: the bytes installed are the bytes that were just hashed.
// 2. The program must run from a folder installed from a package (it holds PACKAGE) that holds
//    nothing but that package's own files (the whole folder is exchanged); this is checked before
//    the package is unpacked. Beside that folder the package is unpacked into ".<folder>.previous"
//    (refused when it is not a proper package) and written to the disk; the installation is
//    marked unconfirmed (unconfirmed.h) and the two folders are exchanged in one step (renameat2
//    RENAME_EXCHANGE): the program folder holds the new version, ".<folder>.previous" the old one,
//    which stays there until the next update.
// 3. A child waits for this process to end and then starts the new program with the same
//    arguments (restart.h), which confirms the installation once it is up; 400 ms after the
//    installation the program ends itself with exit code 0.
// Any failure before the end of step 3 leaves the old program in place and running, and is the
// command's error text.
#pragma once

#include <filesystem>
#include <string>

#include "common/result.h"
#include "shell/app.h"
#include "updater/package.h"

namespace zuv::updater {

namespace fs = std::filesystem;

// Errors: "installer not found" (nothing at the path, or not a .tar.gz file), "installer not
// verified by this program: download it again", "installer changed after it was checked (SHA-256
// mismatch)", "cannot update this copy: … was not installed from a ZUV-RTTY package", "installer is
// not a ZUV-RTTY package: …", "could not install the update: …", "could not start the installer: …",
// and after a successful installation "the update is installed; ZUV-RTTY is restarting".
// Blocking (it reads, checks and unpacks the whole package): run it on the blocking pool.
Status run_installer(const shell::AppHandle& app, const std::string& path);

// The folder of the running program when it was installed from a package, else the error above.
Result<fs::path> installed_program_folder();

// Step 2 for a given program folder: unpacks `package` beside it and exchanges the two folders.
// Answers the folder that now holds the previous version; the installation is marked unconfirmed.
// On failure nothing has changed. A folder that holds anything but its package's own entries is
// refused ("cannot update this copy: {folder} holds {entry}, which is not part of ZUV-RTTY …"): the
// update would take those files away; so is one whose last update is still unconfirmed ("could not
// install the update: the last update has not been confirmed yet; start ZUV-RTTY again").
Result<fs::path> install_package(const Package& package, const fs::path& program_folder);

// Exchanges two folders in one step (and flushes their parent).
Status exchange_folders(const fs::path& a, const fs::path& b);

// The body of the thread that ends the program 400 ms after an installation.
void exit_after_delay(shell::AppHandle app);

}  // namespace zuv::updater
