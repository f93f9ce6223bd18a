/*
 * Works out the program's folders from environment variables and the link to the running
 * executable. Nothing is cached, so each call reads its sources anew, and a lookup that fails
 * comes back as an error result. home_dir gives known_documents_dir its base and app_data_dir its
 * fallback.
 */
#include "shell/paths.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace zuv::shell {
namespace fs = std::filesystem;

namespace {

// An empty variable counts as unset, so callers need only test for null.
const char* env(const char* name) {
  const char* v = std::getenv(name);
  return (v && *v) ? v : nullptr;
}

}  // namespace

Result<fs::path> home_dir() {
  const char* home = env("HOME");
  if (!home) return fail("the home folder is unknown (HOME is not set)");
  return fs::path(home);
}

Result<fs::path> app_data_dir() {
  // A relative value is passed over, since it would depend on the working directory.
  if (const char* xdg = env("XDG_DATA_HOME"); xdg && fs::path(xdg).is_absolute())
    return fs::path(xdg) / kAppIdentifier;
  auto home = home_dir();
  if (!home) return fail(home.error());
  return *home / ".local" / "share" / kAppIdentifier;
}

Result<fs::path> known_documents_dir() {
  // Needed even with XDG_CONFIG_HOME set, to expand $HOME and for the comparison below.
  auto home = home_dir();
  if (!home) return fail(home.error());
  fs::path config;
  if (const char* xdg = env("XDG_CONFIG_HOME"); xdg && fs::path(xdg).is_absolute())
    config = xdg;
  else
    config = *home / ".config";
  std::ifstream in(config / "user-dirs.dirs");
  if (!in) return fail("no user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    constexpr std::string_view key = "XDG_DOCUMENTS_DIR=";
    // The first line starting with the key decides; commented or indented ones do not match.
    if (line.rfind(key, 0) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    fs::path dir;
    // With HOME=/home/u, "$HOME/Docs" loses its first 5 characters and becomes /home/u/Docs.
    if (value.rfind("$HOME", 0) == 0)
      dir = home->string() + value.substr(5);
    else if (!value.empty() && value.front() == '/')
      dir = value;
    else
      return fail("XDG_DOCUMENTS_DIR is not a path");
    // A documents entry equal to the home folder means "no documents folder".
    if (dir.lexically_normal() == home->lexically_normal() ||
        dir.lexically_normal() == (*home / "").lexically_normal())
      return fail("XDG_DOCUMENTS_DIR is the home folder");
    return dir;
  }
  return fail("XDG_DOCUMENTS_DIR is not set");
}

Result<fs::path> resource_path(std::string_view relative) {
  fs::path rel(relative);
  if (rel.is_absolute()) return fail("resource path must be relative: " + std::string(relative));
  // Checked part by part: "a..b" passes, "a/../b" does not.
  for (const auto& part : rel)
    if (part == "..") return fail("resource path leaves the resource folder: " + std::string(relative));
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("executable path: " + ec.message());
  return exe.parent_path() / "resources" / rel;
}

}  // namespace zuv::shell
