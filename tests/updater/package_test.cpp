// Reading release packages: the real one that `make package` builds, and made-up ones that try to
// put anything but plain files and folders inside the program folder.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tar_builder.h"
#include "updater/package.h"

namespace zuv::updater {
namespace {

using test::TarEntry;

std::string read_error(const std::vector<TarEntry>& entries) {
  auto r = read_package(test::gzip_of(test::tar_of(entries)));
  return r ? "ok" : r.error();
}

TEST(Package, TheBuiltPackageHoldsTheProgramItsMarkAndTheNotes) {
  std::ifstream in(ZUV_TEST_PACKAGE_NOW, std::ios::binary);
  ASSERT_TRUE(in) << ZUV_TEST_PACKAGE_NOW;
  const std::string bytes(std::istreambuf_iterator<char>(in), {});
  auto pkg = read_package(bytes);
  ASSERT_TRUE(pkg) << pkg.error();
  std::map<std::string, const PackageFile*> files;
  for (const auto& f : pkg->files) files[f.path] = &f;
  ASSERT_TRUE(files.count("zuv-rtty") && files.count("PACKAGE") && files.count("resources/WHATS-NEW.txt"));
  EXPECT_TRUE(files["zuv-rtty"]->executable);
  EXPECT_TRUE(files["zuv-rtty"]->data.starts_with("\x7f" "ELF"));
  EXPECT_EQ(files["PACKAGE"]->data, "ZUV-RTTY " ZUV_TEST_VERSION_NOW " linux-x64\n");
  EXPECT_FALSE(files["PACKAGE"]->executable);
}

TEST(Package, ThePlainLayoutIsRead) {
  auto pkg = read_package(test::gzip_of(test::tar_of(test::package_entries("ELF", {{"zuv-rtty/lib/a+b_c-1.2.so", "x"}}))));
  ASSERT_TRUE(pkg) << pkg.error();
  EXPECT_EQ(pkg->folders, (std::vector<std::string>{"resources"}));
  ASSERT_EQ(pkg->files.size(), 4u);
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
  for (const auto& c : cases) EXPECT_EQ(read_error(test::package_entries("ELF", {c.entry})), c.error) << c.entry.name;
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
  not_executable[1].mode = 0644;
  EXPECT_EQ(read_error(not_executable), "no program in the package");

  const std::string tar = test::tar_of(test::package_entries());
  std::string damaged = tar;
  damaged[20] ^= 1;  // inside the first header's name: its checksum no longer matches
  EXPECT_EQ(read_package(test::gzip_of(damaged)).error(), "tar: damaged header");
  EXPECT_EQ(read_package(test::gzip_of(tar.substr(0, 700))).error(), "tar: truncated archive");
  const std::string gz = test::gzip_of(tar);
  EXPECT_EQ(read_package(gz.substr(0, gz.size() / 2)).error(), "gzip: truncated data");
  EXPECT_EQ(read_package(tar).error(), "gzip: incorrect header check");
}

}  // namespace
}  // namespace zuv::updater
