// One download of a call-database list: fetched whole into memory, tested, then written over its
// target through a temporary file of its own ("<stem>.part.XXXXXX") and a rename.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "common/result.h"
#include "net/http_client.h"
#include "shell/app.h"

namespace zuv {

struct DownloadJob {
  std::string url;
  std::filesystem::path target;
  uint64_t min_bytes = 0;
  const net::HttpClient* client = nullptr;  // the update run's client
  bool (*sniff)(std::string_view body) = nullptr;
  // A deeper test of a body that passed the sniff (on the blocking pool): the reason it cannot be
  // used, so that a damaged list never replaces a good one.
  Status (*verify)(std::string_view body) = nullptr;
};

// The target's name with the extension of its file name replaced by "part": the base of the
// temporary file's name, to which the writer adds a part of its own.
std::filesystem::path download_temp_path(const std::filesystem::path& target);

// Fails with "{url}: {reason}" (no answer, a status other than 2xx, the body unreadable),
// "{url}: unexpected content ({n} bytes)" (shorter than min_bytes or refused by the sniff; with
// ": {reason}" when refused by the verify),
// "write {tmp}: {why}" or "rename {target}: {why}". On any failure the target keeps its content.
// The write runs on the application's blocking pool.
boost::asio::awaitable<Status> calldb_download_file(DownloadJob job, shell::AppHandle app);

}  // namespace zuv
