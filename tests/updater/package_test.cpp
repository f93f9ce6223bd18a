// Reading release packages: the real one that `make package` builds, and made-up ones that try to
// put anything but plain files and folders inside the program folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "tar_builder.h"
#include "test_files.h"
#include "updater/install.h"
#include "updater/package.h"

namespace zuv::updater {
namespace {

using test::TarEntry;

// Builds small archives in memory, changes one thing in a valid set of entries and compares the
// exact error of read_package(); read_error() turns success into "ok" so that both outcomes fit
// one comparison. Two further tests take archives made by the real packaging step and pass them to
// expect_installs(), which unpacks them with the system's tar and installs them over the result.
// Reading and installing are thus checked on the same bytes.
std::string read_error(const std::vector<TarEntry>& entries) {
  auto r = read_package(test::gzip_of(test::tar_of(entries)));
  return r ? "ok" : r.error();
}

// Without a newline find() gives npos, npos + 1 wraps round to 0, and the result is an empty
// string instead of the whole text.
std::string version_line(const std::string& package_text) { return package_text.substr(0, package_text.find('\n') + 1); }

// Unpacks the package as a user installs it, then installs the same package over that folder, as
// an update does: the package is taken, and its folder counts as the package's own.
void expect_installs(const std::string& package_file, const std::filesystem::path& where) {
  const auto opt = where / "opt";
  std::filesystem::create_directories(opt);
  ASSERT_EQ(std::system(("tar -xzf '" + package_file + "' -C '" + opt.string() + "'").c_str()), 0);
  auto pkg = read_package(test::slurp(package_file));
  ASSERT_TRUE(pkg) << pkg.error();
  // The tar's top folder is zuv-rtty, so this is the folder just unpacked. install_package()
  // refuses a folder with files foreign to its package, so an unlisted file in the archive would
  // fail here.
  auto previous = install_package(*pkg, opt / "zuv-rtty");
  ASSERT_TRUE(previous) << previous.error();
  EXPECT_TRUE(std::filesystem::exists(opt / "zuv-rtty" / "zuv-rtty"));
}

TEST(Package, TheBuiltPackageHoldsTheProgramItsMarkAndTheNotes) {
  std::ifstream in(ZUV_TEST_PACKAGE_NOW, std::ios::binary);
  ASSERT_TRUE(in) << ZUV_TEST_PACKAGE_NOW;
  const std::string bytes(std::istreambuf_iterator<char>(in), {});
  auto pkg = read_package(bytes);
  ASSERT_TRUE(pkg) << pkg.error();
  std::map<std::string, const PackageFile*> files;
  // The map points into pkg->files, so pkg must stay unchanged while the map is in use.
  for (const auto& f : pkg->files) files[f.path] = &f;
  // An ASSERT, because operator[] below would add a null pointer for a missing name and the test
  // would then follow it.
  ASSERT_TRUE(files.count("zuv-rtty") && files.count("PACKAGE") && files.count("resources/WHATS-NEW.txt"));
  EXPECT_TRUE(files["zuv-rtty"]->executable);
  // The literal is split because "E" is a hex digit and would be taken into the \x7f escape.
  EXPECT_TRUE(files["zuv-rtty"]->data.starts_with("\x7f" "ELF"));
  EXPECT_EQ(version_line(files["PACKAGE"]->data), "ZUV-RTTY " ZUV_TEST_VERSION_NOW " linux-x64\n");
  EXPECT_EQ(package_listed_entries(files["PACKAGE"]->data), package_entries(*pkg));
  EXPECT_FALSE(files["PACKAGE"]->executable);

  test::TempDir dir;
  expect_installs(ZUV_TEST_PACKAGE_NOW, dir.path);
}

// `make package` run by a user whose id does not fit a plain tar header, with a resource reached
// through a link: the package still holds only what the installer takes, and installs.
TEST(Package, WhatMakePackageBuildsInstallsWhoeverBuildsIt) {
  // Switching to another user id needs root; elsewhere the test is skipped, not failed.
  if (::geteuid() != 0 || std::system("command -v setpriv >/dev/null") != 0)
    GTEST_SKIP() << "needs root and setpriv to build as another user";
  test::TempDir dir;
  const auto src = dir.path / "src";
  test::put(src / "resources" / "WHATS-NEW.txt", "notes\n");
  test::put(dir.path / "elsewhere" / "manual.txt", "manual\n");
  std::filesystem::create_symlink(dir.path / "elsewhere" / "manual.txt", src / "resources" / "manual.txt");
  std::filesystem::copy_file("/bin/true", src / "program");
  // The build runs under an id that owns nothing here, so it needs rights to enter this folder
  // and, below, to write into `out`.
  std::filesystem::permissions(dir.path, std::filesystem::perms::all);
  const auto out = dir.path / "out";
  std::filesystem::create_directories(out);
  std::filesystem::permissions(out, std::filesystem::perms::all);
  const std::string package = (out / "package.tar.gz").string();
  // A plain tar header has seven octal digits for the user id, at most 2097151, and 3000000 does
  // not fit. A tar that wrote the id anyway would need an extension of the format, and an extra
  // header of type x is refused by the reader.
  const std::string cmd = "setpriv --reuid=3000000 --regid=3000000 --clear-groups '" ZUV_TEST_CMAKE "' -DPROGRAM='" +
                          (src / "program").string() + "' -DVERSION=9.9.9 -DRESOURCES='" + (src / "resources").string() +
                          "' -DWORK='" + (out / "work").string() + "' -DOUTPUT='" + package + "' -P '" ZUV_TEST_MAKE_PACKAGE "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  struct stat st {};
  ASSERT_EQ(::stat(package.c_str(), &st), 0);
  // Shows that the change of user took effect; otherwise the test would pass without trying the
  // large id.
  ASSERT_EQ(st.st_uid, 3000000u);  // made by that user
  auto pkg = read_package(test::slurp(package));
  ASSERT_TRUE(pkg) << pkg.error();
  std::map<std::string, const PackageFile*> files;
  for (const auto& f : pkg->files) files[f.path] = &f;
  ASSERT_TRUE(files.count("resources/manual.txt"));
  // The text of the link's target is in the package; a link entry would have been refused on
  // reading.
  EXPECT_EQ(files["resources/manual.txt"]->data, "manual\n");
  expect_installs(package, dir.path);
}

TEST(Package, ThePlainLayoutIsRead) {
  auto pkg = read_package(test::gzip_of(test::tar_of(test::package_entries("ELF", {{"zuv-rtty/lib/a+b_c-1.2.so", "x"}}))));
  ASSERT_TRUE(pkg) << pkg.error();
  // Paths are given without the top folder. lib has no entry of its own in the archive and is not
  // added on behalf of the file in it.
  EXPECT_EQ(pkg->folders, (std::vector<std::string>{"resources"}));
  ASSERT_EQ(pkg->files.size(), 4u);
  // Files keep the order of the archive, so the added entry comes last, at index 3.
  EXPECT_EQ(pkg->files[3].path, "lib/a+b_c-1.2.so");
}

TEST(Package, AnythingButPlainFilesAndFoldersInsideTheTopFolderIsRefused) {
  struct Case {
    TarEntry entry;
    std::string error;
  } cases[] = {
      {{"zuv-rtty/../evil", "x"}, "tar: entry name not allowed: zuv-rtty/../evil"},
      {{"/etc/passwd", "x"}, "tar: entry name not allowed: /etc/passwd"},
      {{"zuv-rtty//x", "x"}, "tar: entry name not allowed: zuv-rtty//x"},
      {{"other/x", "x"}, "tar: entry outside the folder zuv-rtty: other/x"},
      {{"zuv-rtty/a b", "x"}, "tar: entry name not allowed: zuv-rtty/a b"},
      {{"zuv-rtty/lib", "/etc", '2'}, "tar: entry of a kind not allowed (type 2): zuv-rtty/lib"},
      {{"zuv-rtty/hard", "", '1'}, "tar: entry of a kind not allowed (type 1): zuv-rtty/hard"},
      {{"zuv-rtty/dev", "", '3'}, "tar: entry of a kind not allowed (type 3): zuv-rtty/dev"},
      {{"zuv-rtty/PaxHeader", "30 path=zuv-rtty/../../x\n", 'x'}, "tar: entry of a kind not allowed (type x): zuv-rtty/PaxHeader"},
      {{"zuv-rtty/PACKAGE", "twice"}, "tar: entry given twice: zuv-rtty/PACKAGE"},
  };
  // Each entry is added to an otherwise valid package, so the error can come from that entry
  // alone. The types are those of the tar format: 1 a hard link, 2 a symbolic link, 3 a character
  // device, x an extended header that could give the next entry another path.
  for (const auto& c : cases) EXPECT_EQ(read_error(test::package_entries("ELF", {c.entry})), c.error) << c.entry.name;
}

TEST(Package, ItsListOfFilesMustBeTrue) {
  auto with_list = [](const std::string& list) {
    auto e = test::package_entries();
    // The list goes after the version line already in PACKAGE. Packages without a list are read
    // too, as the plain layout shows; once there is one, it has to match the contents exactly.
    for (auto& t : e)
      if (t.name == "zuv-rtty/PACKAGE") t.data += list;
    return e;
  };
  EXPECT_EQ(read_error(with_list("PACKAGE\nresources/\nresources/WHATS-NEW.txt\nzuv-rtty\n")), "ok");
  EXPECT_EQ(read_error(with_list("PACKAGE\nresources/\nzuv-rtty\n")), "PACKAGE does not list the package's own files");
  // As many entries as the package, one of them another name.
  EXPECT_EQ(read_error(with_list("PACKAGE\nresources/\nresources/WHATS-NEW.TXT\nzuv-rtty\n")),
            "PACKAGE does not list the package's own files");
  // One name too many is refused just like one too few.
  EXPECT_EQ(read_error(with_list("PACKAGE\nresources/\nresources/WHATS-NEW.txt\nzuv-rtty\nlib/x.so\n")),
            "PACKAGE does not list the package's own files");
}

TEST(Package, MissingPartsAndDamagedArchivesAreRefused) {
  auto without = [](const std::string& name) {
    auto e = test::package_entries();
    std::erase_if(e, [&](const TarEntry& t) { return t.name == name; });
    return e;
  };
  EXPECT_EQ(read_error(without("zuv-rtty/PACKAGE")), "no PACKAGE in the package");
  EXPECT_EQ(read_error(without("zuv-rtty/zuv-rtty")), "no program in the package");
  auto not_executable = test::package_entries();
  // A file at the program's path is not enough: without the right to execute it counts as no
  // program.
  not_executable[1].mode = 0644;
  EXPECT_EQ(read_error(not_executable), "no program in the package");

  const std::string tar = test::tar_of(test::package_entries());
  std::string damaged = tar;
  damaged[20] ^= 1;  // inside the first header's name: its checksum no longer matches
  EXPECT_EQ(read_package(test::gzip_of(damaged)).error(), "tar: damaged header");
  // Tar works in blocks of 512 bytes, so 700 ends 188 bytes into the second block.
  EXPECT_EQ(read_package(test::gzip_of(tar.substr(0, 700))).error(), "tar: truncated archive");
  const std::string gz = test::gzip_of(tar);
  EXPECT_EQ(read_package(gz.substr(0, gz.size() / 2)).error(), "gzip: truncated data");
  // The tar itself is sound but not compressed, so it already fails at the gzip header.
  EXPECT_EQ(read_package(tar).error(), "gzip: incorrect header check");
}

}  // namespace
}  // namespace zuv::updater
