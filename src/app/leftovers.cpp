#include "app/leftovers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <set>
#include <string>

#include <spdlog/spdlog.h>

#include "adif_out/adif_files.h"
#include "calldb/calldb_download.h"
#include "calldb/calldb_load.h"
#include "callhistory/callhistory.h"
#include "cty_file/cty_cache.h"
#include "diskio/leftovers.h"
#include "log_storage/store.h"
#include "radio_spots/registry.h"
#include "scp/scp_download.h"
#include "updater/whats_new.h"

namespace zuv {
namespace {

namespace fs = std::filesystem;

// Held for the life of the process: a second copy of the program on the same data finds it taken.
bool only_copy_using(const fs::path& app_data) {
  const int fd = ::open(app_data.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  return true;  // the descriptor stays open, and with it the lock
}

// The files the program writes in the application data folder, and the stems its downloads write
// through ("<stem>.part.XXXXXX").
std::set<std::string, std::less<>> data_folder_bases() {
  std::set<std::string, std::less<>> bases = {kScpFileName, kCtyFileName, kCtySourceFileName, updater::kLastVersionFile,
                                              kRadioSpotsFileName};
  for (const char* downloaded : {kLotwCsvFile, kLotwTxtFile, kClubLogFile, kPatternFile}) {
    bases.insert(downloaded);
    bases.insert(download_temp_path(downloaded).stem().string());
  }
  return bases;
}

// A log file or the index: "<id>.json", the id made of letters, digits and "-".
bool log_file_name(std::string_view name) {
  if (!name.ends_with(".json") || name.size() == 5) return false;
  for (char c : name.substr(0, name.size() - 5))
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

void tidy(const fs::path& folder, const std::function<bool(std::string_view)>& own_base) {
  if (const size_t n = diskio::remove_leftover_temporaries(folder, own_base); n > 0)
    spdlog::warn("start: removed {} temporary files left by interrupted writes in {}", n, folder.string());
}

}  // namespace

void remove_leftovers_at_start(const fs::path& app_data) {
  if (!only_copy_using(app_data)) return;
  const auto bases = data_folder_bases();
  tidy(app_data, [&bases](std::string_view base) { return bases.contains(base); });
  if (auto logs = logs::logs_dir(app_data)) tidy(*logs, log_file_name);
  if (auto adif = adif::adif_base_folder(std::nullopt))
    tidy(*adif, [](std::string_view base) { return base.ends_with(".adi"); });
  if (auto history = callhistory_folder(std::nullopt))
    tidy(*history, [](std::string_view base) { return base.ends_with(".txt"); });
}

}  // namespace zuv
