/*
 * Loads a call list file into the store. The text is read, checked and cut into sorted unique
 * calls before the first setter runs, which is why a failure leaves the store as it was. List,
 * source and date are then swapped in one after another, each under its own lock.
 */
#include "scp/scp_file.h"

#include <sys/stat.h>

#include <chrono>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "common/unicode_space.h"
#include "diskio/page_files.h"
#include "scp/scp_line.h"

namespace zuv {
namespace {

Result<std::string> read_text_file(const std::string& path) {
  auto text = diskio::read_page_file(path, kMaxScpFileBytes);
  if (!text) return text;
  if (!is_valid_utf8(*text)) return fail("stream did not contain valid UTF-8");
  return text;
}

std::string file_date_text(const std::string& path) {
  struct stat st {};
  // A failed stat or a time before 1970 gives an empty date; it does not fail the load.
  if (::stat(path.c_str(), &st) != 0 || st.st_mtime < 0) return {};
  return date_text_from_unix(static_cast<int64_t>(st.st_mtime));
}

}  // namespace

std::string date_text_from_unix(int64_t seconds) {
  using namespace std::chrono;
  // floor goes to the earlier day for negative counts too: -1 falls on 1969-12-31, 86400 on
  // 1970-01-02.
  const sys_days day = floor<days>(sys_seconds{std::chrono::seconds{seconds}});
  const year_month_day ymd{day};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
}

Status scp_load_file_task(ScpStore& store, const std::string& path) {
  // The path goes to the system as a C string: a NUL inside would name another file.
  if (path.find('\0') != std::string::npos) return fail("path contains a NUL character");
  auto text = read_text_file(path);
  if (!text) return fail(text.error());
  std::vector<std::string> calls = parse_scp_text(*text);
  // Counted before the move below gives the list away.
  const size_t count = calls.size();
  set_scp_calls(store, std::move(calls));
  set_scp_source(store, "file:" + path);
  set_scp_date(store, file_date_text(path));
  spdlog::info("scp: loaded file count={} path={}", count, path);
  return {};
}

}  // namespace zuv
