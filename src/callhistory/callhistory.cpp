#include "callhistory/callhistory.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "callhistory/seeds.h"
#include "common/ascii.h"
#include "common/unicode_space.h"
#include "diskio/atomic_write.h"
#include "files/folders.h"
#include "files/text_files.h"
#include "json/write.h"
#include "net/http_client.h"
#include "runtime/async_mutex.h"
#include "runtime/blocking.h"

namespace zuv {
namespace {

namespace fs = std::filesystem;

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }
constexpr const char* kNulInPath = "path contains a NUL character";

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool listed_name(const std::string& name) {
  const std::string lower = ascii_lower(name);
  return lower.ends_with(".txt") || lower.ends_with(".csv");
}

bool name_less(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(ascii_upper(x)) < static_cast<unsigned char>(ascii_upper(y));
  });
}

int64_t mtime_ms(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0) return 0;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

// The atomic writer's texts without their verb: "{tmp}: {why}", "{target}: {why}".
std::string bare_file_error(const std::string& e) {
  for (std::string_view verb : {"write ", "rename to "})
    if (e.starts_with(verb)) return e.substr(verb.size());
  return e;
}

bool valid_contest_id(std::string_view id) {
  if (id.empty()) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
}

// A page instead of the file: too short, or "<html" in its first 400 bytes (any case).
bool looks_like_call_history(std::string_view body) {
  if (body.size() < 20) return false;
  const std::string head = ascii_lower(to_utf8_lossy(body.substr(0, 400)));
  return head.find("<html") == std::string::npos;
}

}  // namespace

Result<fs::path> callhistory_folder(const std::optional<std::string>& folder) {
  if (folder) {
    const std::string_view chosen = trim_unicode(*folder);
    if (!chosen.empty()) return fs::path(std::string(chosen)) / "CALLHISTORY";
  }
  auto docs = files::documents_dir();
  if (!docs) return Err{docs.error()};
  return *docs / "ZUV-RTTY" / "CALLHISTORY";
}

Result<std::string> callhistory_dir(const std::optional<std::string>& folder) {
  if (folder && has_nul(*folder)) return fail(std::string("create: ") + kNulInPath);
  auto dir = callhistory_folder(folder);
  if (!dir) return Err{dir.error()};
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (ec) return fail("create " + dir->string() + ": " + ec.message());
  for (const CallHistorySeed& seed : callhistory_seeds()) {
    const fs::path file = *dir / seed.name;
    struct stat st {};
    if (::lstat(file.c_str(), &st) == 0) continue;  // the operator's copy (or anything of that name) stays
    // Whole or not at all: a half-written file would never be replaced.
    (void)diskio::write_file_atomic(file, seed.content);
  }
  return to_utf8_lossy(dir->string());
}

Result<nlohmann::ordered_json> callhistory_list(const std::string& dir) {
  if (has_nul(dir)) return fail(to_utf8_lossy(dir) + ": " + kNulInPath);
  DIR* d = ::opendir(dir.c_str());
  if (!d) return fail(dir + ": " + std::strerror(errno));
  struct Entry {
    std::string name;
    uint64_t size;
    int64_t mtime;
  };
  std::vector<Entry> entries;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(d);
    if (!e) break;  // the end, or an error: what was gathered is the answer
    const std::string raw = e->d_name;
    if (raw == "." || raw == "..") continue;
    const std::string name = to_utf8_lossy(raw);
    if (!listed_name(name)) continue;
    struct stat st {};
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode)) continue;
    entries.push_back({name, static_cast<uint64_t>(st.st_size), mtime_ms(st)});
  }
  ::closedir(d);
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return name_less(a.name, b.name); });
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const Entry& e : entries) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["name"] = e.name;
    j["size"] = e.size;
    j["mtimeMs"] = e.mtime;
    out.push_back(std::move(j));
  }
  return out;
}

size_t latin1_json_size(std::string_view bytes) {
  size_t n = 2;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    n += b >= 0x80 ? 2 : json::string_size(std::string_view(&c, 1)) - 2;
  }
  return n;
}

std::string latin1_to_string(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return out;
}

Status callhistory_sendable(std::string_view bytes) {
  return files::check_sendable(is_valid_utf8(bytes) ? json::string_size(bytes) : latin1_json_size(bytes));
}

Result<std::string> callhistory_read(const std::string& dir, const std::string& name) {
  if (name.find_first_of("/\\") != std::string::npos || name.find("..") != std::string::npos || has_nul(name))
    return fail("bad file name");
  if (has_nul(dir)) return fail(to_utf8_lossy(dir) + ": " + kNulInPath);
  const fs::path path = fs::path(dir) / name;
  auto bytes = files::read_file_bytes(path.string());
  if (!bytes) return fail(bytes.error().substr(5));  // "{path}: {why}", without "read "
  // Measured before the text is built: a byte from 0x80 up takes two as UTF-8, a control
  // character six as JSON.
  if (Status s = callhistory_sendable(*bytes); !s) return fail(path.string() + ": " + s.error());
  if (is_valid_utf8(*bytes)) return std::move(bytes).value();
  return latin1_to_string(*bytes);
}

boost::asio::awaitable<Result<std::string>> callhistory_download(std::string dir, std::string id, std::string site,
                                                                 shell::AppHandle app) {
  using namespace std::chrono_literals;
  if (!valid_contest_id(id)) co_return fail("bad contest id");
  if (has_nul(dir)) co_return fail(to_utf8_lossy(dir) + ": " + kNulInPath);
  const std::string file_name = id + ".txt";
  const std::string url = site + file_name;
  // One download at a time, however many windows ask: each may hold a whole file of up to the
  // reader's size in memory.
  static AsyncMutex& downloads = *new AsyncMutex;
  auto one_at_a_time = co_await downloads.lock();
  net::HttpOptions options;
  options.user_agent = "ZUV-RTTY/" + app.package_version();
  options.timeout = 60s;
  // No more than callhistory_read accepts; what it could not send is refused below.
  options.max_body_bytes = files::kMaxTextFileBytes;
  auto client = net::HttpClient::make(options);
  if (!client) co_return Err{client.error()};
  auto resp = co_await client->get(url);
  if (!resp) co_return fail(url + ": " + resp.error());
  if (resp->status() == 404) co_return fail("file not yet available on the site");
  // Only a 2xx answer carries the file; a redirect without an address or any other status does not.
  if (!resp->is_success()) co_return fail(url + ": " + resp->status_text());
  auto body = co_await resp->body();
  if (!body) co_return fail(url + ": " + body.error());
  if (!looks_like_call_history(*body)) co_return fail("the site did not return a call history file");
  const fs::path target = fs::path(dir) / file_name;
  // Measuring tens of megabytes is work for the blocking pool, like the write.
  auto write = [&target, &body, &url]() -> Status {
    if (Status s = callhistory_sendable(*body); !s) return fail(url + ": " + s.error());
    return diskio::write_file_atomic(target, *body);
  };
  Status written = co_await run_blocking(app, write);
  if (!written) co_return fail(to_utf8_lossy(bare_file_error(written.error())));
  co_return file_name;
}

}  // namespace zuv
