#include "updater/update_download.h"

#include <algorithm>

#include <spdlog/spdlog.h>

#include "common/ascii.h"
#include "common/unicode_space.h"
#include "diskio/atomic_write.h"
#include "runtime/async_mutex.h"
#include "runtime/blocking.h"
#include "updater/download_folder.h"
#include "updater/sha256.h"
#include "updater/update_client.h"
#include "updater/verified.h"

namespace zuv::updater {

namespace {

constexpr uint64_t kProgressStep = 65536;

// The writer gives each write a temporary file of its own ("<package>.part.XXXXXX").
fs::path temporary_for(const fs::path& target) {
  fs::path part = target;
  part += ".part";
  return part;
}

// The checks of a complete body, in their order.
Status check_package(std::string_view bytes, const UpdateInfoIn& info, std::string& digest) {
  if (info.size != 0 && bytes.size() != info.size)
    return fail("download incomplete (" + std::to_string(bytes.size()) + " of " + std::to_string(info.size) +
                " bytes)");
  if (bytes.size() < kMinPackageBytes) return fail("download too small: not an installer");
  digest = sha256_digest(bytes);
  if (digest != ascii_lower(info.sha256)) return fail("downloaded file is damaged (SHA-256 mismatch)");
  return {};
}

}  // namespace

boost::asio::awaitable<Result<std::string>> update_download(shell::AppHandle app, UpdateInfoIn info,
                                                            ProgressSink progress) {
  // One download at a time, however many windows ask: each holds the whole package in memory.
  static AsyncMutex& downloads = *new AsyncMutex;
  auto one_at_a_time = co_await downloads.lock();
  auto make_folder = []() -> Result<fs::path> { return make_private_download_folder(); };
  Result<fs::path> folder = co_await run_blocking(app, make_folder);
  if (!folder) co_return Err{folder.error()};
  const fs::path target = *folder / package_file_name(info.version);

  auto client = update_http_client(app.package_version(), true);
  if (!client) co_return Err{client.error()};
  // The digest comes from a document fetched over https; the package must not be the one part
  // that anybody on the way could replace or withhold.
  if (!info.url.starts_with("https://")) co_return fail("download failed: " + info.url + ": not an https address");
  auto resp = co_await client->get(info.url);
  if (!resp) co_return fail("download failed: " + info.url + ": " + resp.error());
  if (resp->is_error()) co_return fail("download failed: " + info.url + ": " + resp->status_text());

  const uint64_t total = resp->content_length().value_or(info.size);
  std::string bytes;
  bytes.reserve(static_cast<size_t>(std::min(total, kMaxReserveBytes)));
  uint64_t reported = 0;
  Status read = co_await resp->read_body([&](std::string_view piece) -> Status {
    if (piece.empty()) return {};
    bytes.append(piece);
    const uint64_t done = bytes.size();
    if (done - reported > kProgressStep || done == total) {
      reported = done;
      progress(UpdateProgress{done, total});
    }
    return {};
  });
  if (!read) co_return fail("download failed: " + info.url + ": " + read.error());

  // Hashing a package of tens of megabytes takes a tenth of a second or more: not on the runtime's
  // own threads, which carry the radio's frames.
  std::string digest;
  auto check = [&bytes, &info, &digest]() -> Status { return check_package(bytes, info, digest); };
  if (Status ok = co_await run_blocking(app, check); !ok) co_return Err{ok.error()};

  auto write = [&target, &bytes]() -> Status {
    return diskio::write_file_atomic_via(target, temporary_for(target), bytes);
  };
  Status written = co_await run_blocking(app, write);
  if (!written) co_return Err{written.error()};
  spdlog::info("update: installer downloaded path={} bytes={}", target.string(), bytes.size());

  std::string reply = to_utf8_lossy(target.string());
  remember_verified(reply, VerifiedPackage{target, bytes.size(), digest});
  co_return reply;
}

boost::asio::awaitable<Result<std::string>> update_download(shell::AppHandle app, UpdateInfoIn info) {
  auto emit = [app](const UpdateProgress& p) { (void)app.emit("update:progress", update_progress_json(p)); };
  auto r = co_await update_download(app, std::move(info), emit);
  co_return r;
}

}  // namespace zuv::updater
