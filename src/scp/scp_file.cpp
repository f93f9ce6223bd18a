#include "scp/scp_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "scp/scp_line.h"
#include "scp/unicode_space.h"

namespace zuv {
namespace {

Result<std::string> read_text_file(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return fail(std::strerror(EISDIR));
  if (static_cast<uint64_t>(st.st_size) > kMaxScpFileBytes)
    return fail(fmt::format("file too large ({} bytes)", st.st_size));
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(std::strerror(errno ? errno : EIO));
  std::string text;
  text.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    text.append(buf, static_cast<size_t>(in.gcount()));
    if (text.size() > kMaxScpFileBytes) return fail(fmt::format("file too large ({} bytes)", text.size()));
  }
  if (in.bad()) return fail(std::strerror(EIO));
  if (!is_valid_utf8(text)) return fail("stream did not contain valid UTF-8");
  return text;
}

std::string file_date_text(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || st.st_mtime < 0) return {};
  return date_text_from_unix(static_cast<int64_t>(st.st_mtime));
}

}  // namespace

std::string date_text_from_unix(int64_t seconds) {
  using namespace std::chrono;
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
  const size_t count = calls.size();
  set_scp_calls(store, std::move(calls));
  set_scp_source(store, "file:" + path);
  set_scp_date(store, file_date_text(path));
  spdlog::info("scp: loaded file count={} path={}", count, path);
  return {};
}

}  // namespace zuv
