/*
 * Turns a gzip-compressed tar held in memory into the folders and files of a package, or into the
 * text of the first error met. read_package unpacks the whole archive through gunzip, then walks
 * it in 512-byte blocks: a header is checked by its sum, its numbers are read by octal_field and
 * its name is cut down by inner_path before the data behind it is taken. Checks on the package as
 * a whole come last, when the entries are known. package_entries and package_listed_entries build
 * sets of the same form, so what a package holds and what it says it holds can be compared
 * directly.
 */
#include "updater/package.h"

#include <set>

#include "net/gzip_decoder.h"

namespace zuv::updater {
namespace {

constexpr size_t kBlock = 512;
constexpr size_t kMaxDepth = 16;

// An octal field of a tar header: digits, optionally led by spaces and ended by a NUL or space.
bool octal_field(std::string_view field, uint64_t& out) {
  size_t i = 0;
  while (i < field.size() && field[i] == ' ') ++i;
  uint64_t v = 0;
  bool any = false;
  for (; i < field.size() && field[i] >= '0' && field[i] <= '7'; ++i) {
    // Above this bound, multiplying by 8 would push bits out of the top. At or below it, the
    // product ends in three zero bits, so adding a digit up to 7 cannot overflow.
    if (v > (UINT64_MAX >> 3)) return false;
    v = v * 8 + static_cast<uint64_t>(field[i] - '0');
    any = true;
  }
  for (; i < field.size(); ++i)
    if (field[i] != '\0' && field[i] != ' ') return false;
  out = v;
  // A field of blanks alone is an error, not zero.
  return any;
}

// A value that fills its whole field has no NUL, so the field's width is then its end.
std::string_view c_field(std::string_view field) {
  const size_t nul = field.find('\0');
  return nul == std::string_view::npos ? field : field.substr(0, nul);
}

// The sum counts its own eight bytes (148 to 155) as spaces. The other bytes are added as
// unsigned, since a plain char may be negative. The view must hold a full block.
bool header_checksum_ok(std::string_view h) {
  uint64_t want = 0;
  if (!octal_field(h.substr(148, 8), want)) return false;
  uint64_t sum = 0;
  for (size_t i = 0; i < kBlock; ++i)
    sum += (i >= 148 && i < 156) ? uint64_t{' '} : static_cast<unsigned char>(h[i]);
  return sum == want;
}

bool plain_name(std::string_view part) {
  if (part.empty() || part == "." || part == ".." || part.size() > 255) return false;
  for (char c : part)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
          c == '-' || c == '+'))
      return false;
  return true;
}

// The entry's path inside the top folder ("" for the top folder itself), or an error.
Result<std::string> inner_path(std::string name) {
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  std::string inner;
  size_t depth = 0, start = 0;
  // With <= an empty name still yields one empty part, which plain_name refuses; so do a leading
  // slash and a doubled one. "zuv-rtty/resources/" gives "resources".
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    if (slash == std::string::npos) slash = name.size();
    std::string_view part(name.data() + start, slash - start);
    if (!plain_name(part)) return fail("tar: entry name not allowed: " + name);
    if (depth == 0) {
      if (part != kPackageTop) return fail("tar: entry outside the folder " + std::string(kPackageTop) + ": " + name);
    } else {
      if (!inner.empty()) inner += '/';
      inner += part;
    }
    // The top folder counts too: 16 parts pass, the 17th is refused.
    if (++depth > kMaxDepth) return fail("tar: entry too deep: " + name);
    start = slash + 1;
  }
  return inner;
}

Result<std::string> gunzip(std::string_view tar_gz, uint64_t max_unpacked) {
  net::GzipDecoder gz(max_unpacked);
  std::string tar;
  Status s = gz.feed(tar_gz, [&tar](std::string_view piece) -> Status {
    tar.append(piece);
    return {};
  });
  if (!s) return Err{s.error()};
  if (Status end = gz.finish(); !end) return Err{end.error()};
  return tar;
}

}  // namespace

std::set<std::string> package_entries(const Package& package) {
  std::set<std::string> out;
  // Unpacking makes the parents of every entry, whether the archive names them or not.
  auto add_parents = [&out](std::string_view path) {
    // For "a/b/c.txt" this adds "a/" and "a/b/".
    for (size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1))
      out.emplace(path.substr(0, slash + 1));
  };
  for (const auto& folder : package.folders) {
    add_parents(folder);
    out.insert(folder + "/");
  }
  for (const auto& file : package.files) {
    add_parents(file.path);
    out.insert(file.path);
  }
  return out;
}

std::set<std::string> package_listed_entries(std::string_view text) {
  std::set<std::string> out;
  // Starting at the first line break skips the version line; a text without one lists nothing.
  size_t start = text.find('\n');
  while (start != std::string_view::npos && start + 1 < text.size()) {
    const size_t from = start + 1;
    const size_t end = text.find('\n', from);
    std::string_view line = text.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
    if (!line.empty()) out.emplace(line);
    start = end;
  }
  return out;
}

Result<Package> read_package(std::string_view tar_gz, uint64_t max_unpacked) {
  auto tar = gunzip(tar_gz, max_unpacked);
  if (!tar) return Err{tar.error()};
  // The views below point into tar, which must stay unchanged while they are used; file contents
  // are copied out.
  std::string_view rest = *tar;
  Package pkg;
  std::set<std::string> seen;
  bool ended = false;
  while (!ended) {
    if (rest.size() < kBlock) return fail("tar: truncated archive");
    std::string_view h = rest.substr(0, kBlock);
    rest.remove_prefix(kBlock);
    if (h.find_first_not_of('\0') == std::string_view::npos) {
      ended = true;  // the end-of-archive blocks
      break;
    }
    if (!header_checksum_ok(h)) return fail("tar: damaged header");
    if (h.substr(257, 5) != "ustar") return fail("tar: not a ustar archive");
    uint64_t size = 0, mode = 0;
    if (!octal_field(h.substr(124, 12), size) || !octal_field(h.substr(100, 8), mode))
      return fail("tar: damaged header");
    std::string name(c_field(h.substr(0, 100)));
    if (std::string_view prefix = c_field(h.substr(345, 155)); !prefix.empty()) name = std::string(prefix) + "/" + name;
    const char type = h[156];
    auto inner = inner_path(name);
    if (!inner) return Err{inner.error()};
    // Trailing slashes are already gone, so a folder and a file of the same name collide here.
    if (!seen.insert(*inner).second) return fail("tar: entry given twice: " + name);
    if (seen.size() > kMaxPackageEntries) return fail("tar: too many entries");
    // Data is padded to whole blocks: 1000 bytes take 1024, 0 take none. Twelve octal digits hold
    // at most 36 bits, so the sum cannot overflow.
    const uint64_t padded = (size + kBlock - 1) / kBlock * kBlock;
    if (padded > rest.size()) return fail("tar: truncated archive");
    if (type == '5') {
      if (!inner->empty()) pkg.folders.push_back(*inner);
    } else if (type == '0' || type == '\0') {
      if (inner->empty()) return fail("tar: entry name not allowed: " + name);
      // One execute bit of the three is enough: 0755 counts as executable, 0644 does not.
      pkg.files.push_back({*inner, std::string(rest.substr(0, size)), (mode & 0111) != 0});
    } else {
      return fail("tar: entry of a kind not allowed (type " + std::string(1, type) + "): " + name);
    }
    rest.remove_prefix(padded);
  }
  auto find = [&pkg](std::string_view path) -> const PackageFile* {
    for (const auto& f : pkg.files)
      if (f.path == path) return &f;
    return nullptr;
  };
  if (!find(kPackageMarker)) return fail("no " + std::string(kPackageMarker) + " in the package");
  const PackageFile* program = find(kProgramName);
  if (!program || !program->executable) return fail("no program in the package");
  // The list is what a later update compares the installed folder with, so it must be true.
  const auto listed = package_listed_entries(find(kPackageMarker)->data);
  // The sets must match both ways, so a list that is given must also name PACKAGE itself.
  if (!listed.empty() && listed != package_entries(pkg)) return fail("PACKAGE does not list the package's own files");
  return pkg;
}

}  // namespace zuv::updater
