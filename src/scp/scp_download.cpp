#include "scp/scp_download.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "common/unicode_space.h"
#include "diskio/atomic_write.h"
#include "files/folders.h"
#include "net/http_client.h"
#include "runtime/async_mutex.h"
#include "runtime/blocking.h"
#include "scp/scp_file.h"

namespace zuv {
namespace {

// One download of MASTER.SCP at a time, whoever asks (the command from any number of windows, the
// call-database update): each holds a whole list of up to the loader's size in memory, so
// downloads side by side would add up without bound; and the file ends with the list of the
// download that finished last.
AsyncMutex& master_downloads = *new AsyncMutex;

}  // namespace

Result<std::filesystem::path> scp_file_path(const shell::AppHandle&) {
  auto dir = files::app_data_dir_created();
  if (!dir) return Err{dir.error()};
  return *dir / kScpFileName;
}

boost::asio::awaitable<Status> scp_download_master(std::filesystem::path path, std::string site,
                                                   shell::AppHandle app) {
  using namespace std::chrono_literals;
  auto one_at_a_time = co_await master_downloads.lock();
  net::HttpOptions options;
  options.user_agent = "zuv-rtty/" + app.package_version();
  options.timeout = 30s;
  // The loader refuses a larger file: such an answer must not replace a working MASTER.SCP.
  options.max_body_bytes = kMaxScpFileBytes;
  auto client = net::HttpClient::make(options);
  if (!client) co_return Err{client.error()};
  const std::string url = site + "/" + kScpFileName;
  auto resp = co_await client->get(url);
  if (!resp) co_return fail(url + ": " + resp.error());
  if (!resp->is_success()) co_return fail(url + ": " + resp->status_text());
  auto body = co_await resp->body();
  if (!body) co_return fail(url + ": " + body.error());
  if (body->size() < kScpMinBytes)
    co_return fail(fmt::format("MASTER.SCP response too small ({} bytes) — refusing to write", body->size()));
  const size_t bytes = body->size();
  auto write = [&path, &body]() -> Status {
    // Checking tens of megabytes is work for the blocking pool, like the write.
    if (!is_valid_utf8(*body)) return fail("MASTER.SCP response is not UTF-8 text — refusing to write");
    return diskio::write_file_atomic(path, *body);
  };
  Status written = co_await run_blocking(app, write);
  if (!written) co_return written;
  spdlog::info("scp: downloaded MASTER.SCP path={} bytes={}", path.string(), bytes);
  co_return Status{};
}

}  // namespace zuv
