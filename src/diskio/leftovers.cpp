/*
 * Sweeps one folder for temporaries that an interrupted write left behind. Each entry passes from
 * the cheapest test to the dearest: the shape of its name, the caller's own_base, then its type
 * and owner on disk; only an entry that passes all of them is unlinked. Failures are not reported:
 * a folder that cannot be opened gives 0, and an entry that cannot be removed is not counted.
 */
#include "diskio/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace zuv::diskio {
namespace {

// A folder of the program holds a few dozen files; one that holds far more is not read to its end.
constexpr size_t kMaxEntriesLooked = 100000;
constexpr size_t kUniqueLength = 6;

bool letter_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The base of a temporary name ("index.json" of "index.json.tmp.Ab12Cd"), or empty.
std::string_view temporary_base(std::string_view name) {
  // In "index.json.tmp.Ab12Cd", 21 characters long, the dot must stand at 21 - 6 - 1 = 14.
  if (name.size() <= kUniqueLength + 1 || name[name.size() - kUniqueLength - 1] != '.') return {};
  for (char c : name.substr(name.size() - kUniqueLength))
    if (!letter_or_digit(c)) return {};
  const std::string_view head = name.substr(0, name.size() - kUniqueLength - 1);
  // The head must be longer than the suffix: a bare ".tmp.Ab12Cd" would give an empty base, which
  // means "no match" to the caller.
  for (std::string_view kind : {std::string_view(".tmp"), std::string_view(".part")})
    if (head.size() > kind.size() && head.ends_with(kind)) return head.substr(0, head.size() - kind.size());
  return {};
}

}  // namespace

size_t remove_leftover_temporaries(const std::filesystem::path& folder,
                                   const std::function<bool(std::string_view base)>& own_base) {
  // Entries are examined and removed relative to this descriptor, so the work stays in the folder
  // opened here even if its path is renamed meanwhile. After fdopendir the descriptor belongs to
  // `dir`, and closedir closes it.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return 0;
  }
  size_t removed = 0, looked = 0;
  while (const dirent* e = ::readdir(dir)) {
    if (++looked > kMaxEntriesLooked) break;
    const std::string_view name = e->d_name;
    const std::string_view base = temporary_base(name);
    if (base.empty() || !own_base(base)) continue;
    struct stat st {};
    if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
      continue;
    if (::unlinkat(fd, e->d_name, 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

}  // namespace zuv::diskio
