#include "updater/install.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include <spdlog/spdlog.h>

#include "diskio/atomic_write.h"
#include "diskio/page_files.h"
#include "updater/download_folder.h"
#include "updater/platform.h"
#include "updater/restart.h"
#include "updater/sha256.h"
#include "updater/unconfirmed.h"
#include "updater/verified.h"

namespace zuv::updater {
namespace {

using diskio::UniqueFd;

std::string os_error(int err) { return std::strerror(err); }

// The package as it lies in the private folder, read once without following links; its digest must
// still be the one update_download checked.
Result<std::string> read_verified(const std::string& path) {
  auto verified = verified_package(path);
  if (!verified) return fail("installer not verified by this program: download it again");
  if (Status s = check_private_folder(verified->path.parent_path()); !s)
    return fail("could not start the installer: " + s.error());
  UniqueFd fd(::open(verified->path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return fail("installer not found");
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      static_cast<uint64_t>(st.st_size) != verified->size)
    return fail("installer changed after it was checked (SHA-256 mismatch)");
  std::string bytes(verified->size, '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail("installer changed after it was checked (SHA-256 mismatch)");
    done += static_cast<size_t>(n);
  }
  if (sha256_digest(bytes) != verified->sha256) return fail("installer changed after it was checked (SHA-256 mismatch)");
  return bytes;
}

Status write_new_file(const fs::path& path, const PackageFile& file) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, file.executable ? 0755 : 0644));
  if (fd.get() < 0) return fail(file.path + ": " + os_error(errno));
  size_t done = 0;
  while (done < file.data.size()) {
    const ssize_t n = ::write(fd.get(), file.data.data() + done, file.data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(file.path + ": " + os_error(errno));
    done += static_cast<size_t>(n);
  }
  // The umask must not decide whether the program can run.
  if (::fchmod(fd.get(), file.executable ? 0755 : 0644) != 0 || ::fsync(fd.get()) != 0)
    return fail(file.path + ": " + os_error(errno));
  return {};
}

Status make_folder(const fs::path& path) {
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return fail(os_error(errno));
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail(path.filename().string() + ": not a folder");
  return {};
}

// Writes the package into the empty folder `root`, every file and folder flushed to the disk.
Status write_package(const Package& package, const fs::path& root) {
  std::set<fs::path> folders{root};  // each once, however many entries lie beneath it
  auto make_parents = [&](const fs::path& inner) -> Status {
    fs::path at = root;
    for (const auto& part : inner.parent_path()) {
      at /= part;
      if (Status s = make_folder(at); !s) return s;
      folders.insert(at);
    }
    return {};
  };
  for (const auto& folder : package.folders) {
    if (Status s = make_parents(fs::path(folder) / "x"); !s) return s;
  }
  for (const auto& file : package.files) {
    if (Status s = make_parents(fs::path(file.path)); !s) return s;
    if (Status s = write_new_file(root / file.path, file); !s) return s;
  }
  for (const auto& folder : folders)
    if (int err = diskio::sync_folder(folder); err != 0) return fail(os_error(err));
  return {};
}

// The entries the installed folder's PACKAGE lists, empty when it lists none (an older package) or
// cannot be read.
std::set<std::string> installed_entries(const fs::path& program_folder) {
  constexpr off_t kMaxPackageText = 1 << 20;
  UniqueFd fd(::open((program_folder / kPackageMarker).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxPackageText) return {};
  std::string text(static_cast<size_t>(st.st_size), '\0');
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::read(fd.get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  text.resize(done);
  return package_listed_entries(text);
}

// An update exchanges the whole program folder, and whatever else lies in it goes aside with the
// old version and is deleted at the next update. So the folder may hold only its package's own
// entries: those its PACKAGE lists, or, for a package that lists none, those of the new package
// (without it, such a folder cannot be checked yet and passes).
Status check_own_folder(const fs::path& program_folder, const Package* incoming) {
  std::set<std::string> allowed = installed_entries(program_folder);
  if (allowed.empty() && !incoming) return {};
  if (allowed.empty()) allowed = package_entries(*incoming);
  auto refuse = [&program_folder](const std::string& entry) {
    return fail("cannot update this copy: " + program_folder.string() + " holds " + entry +
                ", which is not part of ZUV-RTTY (an update replaces the whole folder: unpack the package into a "
                "folder of its own)");
  };
  std::error_code ec;
  fs::recursive_directory_iterator it(program_folder, fs::directory_options::none, ec), end;
  size_t seen = 0;
  for (; !ec && it != end; it.increment(ec)) {
    if (++seen > kMaxPackageEntries) return refuse("more files than a package may hold");
    std::string entry = it->path().lexically_relative(program_folder).generic_string();
    const bool folder = it->is_directory(ec) && !it->is_symlink(ec);
    if (folder) entry += '/';
    if (!allowed.contains(entry)) return refuse(entry);
    if (!folder) it.disable_recursion_pending();
  }
  if (ec) return fail("cannot update this copy: " + program_folder.string() + ": " + ec.message());
  return {};
}

}  // namespace

Result<fs::path> installed_program_folder() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("cannot update this copy: " + ec.message());
  const fs::path folder = exe.parent_path();
  struct stat st {};
  if (exe.filename() != kProgramName || ::lstat((folder / kPackageMarker).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return fail("cannot update this copy: " + folder.string() + " was not installed from a ZUV-RTTY package");
  return folder;
}

Status exchange_folders(const fs::path& a, const fs::path& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) return fail(os_error(errno));
  if (int err = diskio::sync_folder(a.parent_path()); err != 0) return fail(os_error(err));
  return {};
}

Result<fs::path> install_package(const Package& package, const fs::path& program_folder) {
  if (Status s = check_own_folder(program_folder, &package); !s) return Err{s.error()};
  const InstallPaths paths = install_paths(program_folder);
  // ".previous" holds the version to go back to until the running one is confirmed.
  if (install_state(paths) == InstallState::unconfirmed)
    return fail("could not install the update: the last update has not been confirmed yet; start ZUV-RTTY again");
  const fs::path staging = paths.previous;
  auto refuse = [&staging](const std::string& why) -> Result<fs::path> {
    std::error_code ec;
    fs::remove_all(staging, ec);
    return fail("could not install the update: " + why);
  };
  // What is left there is the version before the last update, or a half-written attempt.
  std::error_code ec;
  fs::remove_all(staging, ec);
  if (ec) return fail("could not install the update: " + staging.string() + ": " + ec.message());
  if (::mkdir(staging.c_str(), 0700) != 0) return fail("could not install the update: " + os_error(errno));
  if (Status s = write_package(package, staging); !s) return refuse(s.error());
  struct stat st {};
  const mode_t mode = ::stat(program_folder.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0755;
  if (::chmod(staging.c_str(), mode) != 0) return refuse(os_error(errno));
  // Undoable from here until the new version is up: the mark goes first, the exchange after it.
  if (Status s = mark_unconfirmed(paths, staging); !s) return refuse(s.error());
  if (Status s = exchange_folders(staging, program_folder); !s) {
    (void)install_state(paths);  // the mark names a folder that was never installed: it goes
    return refuse(s.error());
  }
  return staging;
}

void exit_after_delay(shell::AppHandle app) {
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  app.exit(0);
}

Status run_installer(const shell::AppHandle& app, const std::string& path) {
  // Once a new version is in place the program is ending; a second click must not install again
  // from the folder this program now runs from. One installation at a time: a second request
  // waits for the first and then finds it done (or tries again after a failure).
  static std::mutex one_at_a_time;
  static bool installed = false;
  std::lock_guard lock(one_at_a_time);
  if (installed) return fail("the update is installed; ZUV-RTTY is restarting");
  struct stat st {};
  if (!diskio::check_page_path(path) || !path.ends_with(kPackageExtension) ||
      ::lstat(path.c_str(), &st) != 0)
    return fail("installer not found");
  auto bytes = read_verified(path);
  if (!bytes) return Err{bytes.error()};
  // The folder before the package is unpacked: a copy that cannot be updated costs no more.
  auto folder = installed_program_folder();
  if (!folder) return Err{folder.error()};
  if (Status s = check_own_folder(*folder, nullptr); !s) return Err{s.error()};
  auto package = read_package(*bytes);
  if (!package) return fail("installer is not a ZUV-RTTY package: " + package.error());
  bytes->clear();
  bytes->shrink_to_fit();

  auto previous = install_package(*package, *folder);
  if (!previous) return Err{previous.error()};
  const InstallPaths paths = install_paths(*folder);
  if (auto restarter = start_after_exit(RestartPlan{paths, own_arguments()}); !restarter) {
    // The old version goes back where it was; the program keeps running as it is.
    (void)put_previous_back(paths);
    return fail("could not start the installer: " + restarter.error());
  }
  installed = true;
  spdlog::info("update: new version installed, restarting folder={}", folder->string());
  try {
    std::thread(exit_after_delay, app).detach();
  } catch (const std::system_error&) {
    app.exit(0);  // no thread for the delay: the new version waits, so end now
  }
  return {};
}

}  // namespace zuv::updater
