/*
 * Decides from the file's metadata alone whether it is due, without opening it.
 */
#include "calldb/refresh.h"

#include <sys/stat.h>

namespace zuv {

bool file_needs_refresh(const std::filesystem::path& path, int64_t max_age, bool force,
                        std::chrono::system_clock::time_point now) {
  if (force) return true;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return true;
  using namespace std::chrono;
  // The nanoseconds count in the strict comparison: at a max_age of 604800, an age of 604800.5
  // seconds is already due.
  const auto mtime = system_clock::time_point(duration_cast<system_clock::duration>(
      seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec)));
  const auto age = now > mtime ? now - mtime : system_clock::duration::zero();
  return age > seconds(max_age);
}

}  // namespace zuv
