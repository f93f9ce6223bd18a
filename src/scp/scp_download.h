// The program's copy of MASTER.SCP: where it lives and how it is fetched from the Super Check
// Partial list's web site. The commands and the call-database update load it afterwards with
// scp_load_file_task.
#pragma once

#include <filesystem>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "common/result.h"
#include "shell/app.h"

namespace zuv {

inline constexpr const char* kScpFileName = "MASTER.SCP";
// A smaller answer is not the list (an error page, a cut transfer).
inline constexpr size_t kScpMinBytes = 10000;

// The application data folder (created with its parents) joined with "MASTER.SCP";
// "app_data_dir: {}" or "create_dir_all: {}".
Result<std::filesystem::path> scp_file_path(const shell::AppHandle& app);

// GET {site}/MASTER.SCP (user agent "zuv-rtty/2.1.9", 30 s for the whole request) and replace the
// file at `path` with the body — only a 2xx answer of at least 10000 bytes of UTF-8 text is written,
// through a temporary file and a rename, one writer at a time. Fails with "{address}: {reason}",
// "MASTER.SCP response too small ({} bytes) — refusing to write", "MASTER.SCP response is not UTF-8
// text — refusing to write", or the file system's text; the file is then as it was.
boost::asio::awaitable<Status> scp_download_master(std::filesystem::path path, std::string site,
                                                   shell::AppHandle app);

}  // namespace zuv
