/*
 * Fetches one list and replaces the target in stages: the whole body in memory, the size and sniff
 * tests, then verify and the atomic write together in one job on the blocking pool. A stage that
 * fails ends the coroutine with its error text, so the rename is reached only by a body that
 * passed each test.
 */
#include "calldb/calldb_download.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "diskio/atomic_write.h"
#include "runtime/blocking.h"

namespace zuv {

std::filesystem::path download_temp_path(const std::filesystem::path& target) {
  std::filesystem::path tmp = target;
  // Only the last extension changes: "clublog-users.json.zip" gives "clublog-users.json.part".
  tmp.replace_extension("part");
  return tmp;
}

boost::asio::awaitable<Status> calldb_download_file(DownloadJob job, shell::AppHandle app) {
  auto resp = co_await job.client->get(job.url);
  if (!resp) co_return fail(job.url + ": " + resp.error());
  if (!resp->is_success()) co_return fail(job.url + ": " + resp->status_text());
  auto body = co_await resp->body();
  if (!body) co_return fail(job.url + ": " + body.error());
  if (body->size() < job.min_bytes || !job.sniff(*body))
    co_return fail(fmt::format("{}: unexpected content ({} bytes)", job.url, body->size()));
  const std::filesystem::path tmp = download_temp_path(job.target);
  auto write = [&job, &tmp, &body]() -> Status {
    if (job.verify) {
      if (Status usable = job.verify(*body); !usable)
        return fail(fmt::format("{}: unexpected content ({} bytes): {}", job.url, body->size(), usable.error()));
    }
    Status st = diskio::write_file_atomic_via(job.target, tmp, *body);
    // The prefix is 10 characters long, so "rename to X: why" becomes "rename X: why".
    if (!st && st.error().starts_with("rename to ")) return fail("rename " + st.error().substr(10));
    return st;
  };
  Status written = co_await run_blocking(app, write);
  if (!written) co_return written;
  spdlog::info("calldb: downloaded url={} bytes={}", job.url, body->size());
  co_return Status{};
}

}  // namespace zuv
