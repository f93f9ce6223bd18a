#include "updater/whats_new.h"

#include <filesystem>
#include <optional>
#include <string>

#include <spdlog/spdlog.h>

#include "common/unicode_space.h"
#include "diskio/atomic_write.h"
#include "diskio/page_files.h"
#include "json/utf8.h"
#include "shell/opener.h"
#include "sites/sites.h"
#include "updater/update_client.h"

namespace zuv::updater {
namespace {

namespace fs = std::filesystem;

// A version text is a few bytes; anything longer is not one we wrote.
constexpr size_t kMaxLastVersionBytes = 4096;

// The recorded version, trimmed; none when the file cannot be read, is not a regular file (a FIFO
// would hold start-up), is longer than the cap or is not UTF-8 text.
std::optional<std::string> read_last_version(const fs::path& file) {
  Result<std::string> text = diskio::read_page_file(file.string(), kMaxLastVersionBytes);
  if (!text || !json::valid_utf8(*text)) return std::nullopt;
  return std::string(trim_unicode(*text));
}

}  // namespace

void whats_new_check(const shell::AppHandle& app) {
  const std::string running = app.package_version();
  auto dir = app.app_data_dir();
  if (!dir) return;
  const fs::path file = *dir / kLastVersionFile;
  const std::optional<std::string> previous = read_last_version(file);
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (Status s = diskio::write_file_atomic(file, running); !s) spdlog::warn("update: cannot record version: {}", s.error());
  if (previous && *previous != running) {
    spdlog::info("update: new version, showing what's new from={} to={}", *previous, running);
    if (Status s = open_whats_new(app); !s) spdlog::warn("update: what's new: {}", s.error());
  }
}

Status open_whats_new(const shell::AppHandle& app) {
  auto path = app.resource_path(kWhatsNewFile);
  if (!path) return Err{path.error()};
  std::error_code ec;
  if (!fs::exists(*path, ec)) return fail(std::string(kWhatsNewFile) + " not found");
  return shell::open_path(path->string());
}

Status open_update_page(const shell::AppHandle& app) {
  auto dir = app.app_data_dir();
  const SiteSettings sites = dir ? read_site_settings(*dir) : SiteSettings{};
  return app.open_url(update_page_url(sites.update));
}

}  // namespace zuv::updater
