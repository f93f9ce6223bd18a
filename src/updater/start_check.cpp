/*
 * Settles an unconfirmed installation from the running executable's own folder: without the
 * package marker or with a confirmed state it returns at once, otherwise it confirms, puts the
 * previous folder back or starts a trial.
 */
#include "updater/start_check.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "updater/package.h"
#include "updater/restart.h"

namespace zuv::updater {

void check_installation_at_start(int argc, char** argv, std::chrono::milliseconds ready_limit) {
  std::error_code ec;
  const fs::path folder = fs::read_symlink("/proc/self/exe", ec).parent_path();
  struct stat st {};
  if (ec || ::lstat((folder / kPackageMarker).c_str(), &st) != 0) return;  // not installed from a package
  const InstallPaths paths = install_paths_of(folder);
  if (install_state(paths) == InstallState::confirmed) return;
  // Tested before the folder, since a program being tried also runs from F and would otherwise
  // start another trial of itself.
  if (ready_report_awaited()) {
    confirm_on_ready(paths);
    return;
  }
  // Both F and ".F.previous" give the same paths, so this comparison tells which copy is running.
  if (folder == paths.previous) {
    if (put_previous_back(paths))
      std::fprintf(stderr, "zuv-rtty: an update that was not confirmed is undone; this version is installed again\n");
    return;
  }
  if (folder != paths.installed) return;
  std::fprintf(stderr, "zuv-rtty: trying the new version that an interrupted update installed\n");
  std::fflush(stderr);
  RestartPlan plan{paths, {argv + 1, argv + argc}, ready_limit};
  try_unconfirmed_version(plan);
}

}  // namespace zuv::updater
