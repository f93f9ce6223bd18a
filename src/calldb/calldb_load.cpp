#include "calldb/calldb_load.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <unordered_set>

#include <spdlog/spdlog.h>

#include "calldb/clublog_list.h"
#include "calldb/known_call.h"
#include "calldb/lotw_lists.h"
#include "common/unicode_space.h"
#include "files/text_files.h"
#include "zip/zip_reader.h"

namespace zuv {
namespace {

namespace fs = std::filesystem;

// The file as UTF-8 text, or nothing when it is missing, unreadable, larger than a list may be or
// not UTF-8. The same test as a download's, so that a list that arrived can also be loaded.
std::optional<std::string> read_utf8(const fs::path& path) {
  auto text = files::read_file_bytes(path.string());
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  return std::move(text).value();
}

void add_all(std::unordered_set<std::string>& set, std::vector<std::string>& calls) {
  for (auto& c : calls) set.insert(std::move(c));
}

}  // namespace

CallDbStatus calldb_load(const fs::path& folder, ScpStore& store) {
  const auto now = std::chrono::system_clock::now();
  return calldb_load(folder, store, std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
}

CallDbStatus calldb_load(const fs::path& folder, ScpStore& store, int64_t now_unix) {
  const std::string cutoff = activity_cutoff(now_unix);
  CallDbStatus status;
  std::unordered_set<std::string> known;

  // LoTW: the activity list, or the plain list when the activity list cannot be read.
  const fs::path csv = folder / kLotwCsvFile;
  const fs::path txt = folder / kLotwTxtFile;
  if (auto text = read_utf8(csv)) {
    auto calls = lotw_csv_active_calls(*text, cutoff);
    status.lotw = {calls.size(), file_mtime_date(csv)};
    known.reserve(calls.size() * 2);
    add_all(known, calls);
  } else if (auto text = read_utf8(txt)) {
    auto calls = lotw_txt_calls(*text);
    status.lotw = {calls.size(), file_mtime_date(txt)};
    add_all(known, calls);
  }

  // Club Log: the first ".json" entry of the archive.
  const fs::path zip = folder / kClubLogFile;
  std::optional<Result<ZipEntry>> entry;
  {
    constexpr std::array<std::string_view, 1> kWanted = {"*.json"};
    auto archive = files::read_file_bytes(zip.string());  // freed once the entry is out
    if (archive) entry.emplace(zip_read_entry(*archive, kWanted));
  }
  if (entry && !*entry) {
    status.error = entry->error();
  } else if (entry) {
    auto calls = clublog_active_calls((*entry)->data, cutoff);
    entry.reset();
    if (!calls) {
      status.error = "clublog json: " + calls.error();
    } else {
      status.clublog = {calls->size(), file_mtime_date(zip)};
      add_all(known, *calls);
    }
  }

  std::vector<std::string> list(std::make_move_iterator(known.begin()), std::make_move_iterator(known.end()));
  known = {};
  std::sort(list.begin(), list.end());
  status.known = list.size();
  set_known_calls(store, std::move(list));

  const fs::path patt = folder / kPatternFile;
  if (auto text = read_utf8(patt)) {
    PatternTable table = parse_pattern_file(*text);
    status.patt = {table.count, file_mtime_date(patt)};
    set_pattern_table(store, std::move(table));
  }

  spdlog::info("calldb: loaded known={} lotw={} clublog={} patt={}", status.known, status.lotw.count,
               status.clublog.count, status.patt.count);
  return status;
}

}  // namespace zuv
