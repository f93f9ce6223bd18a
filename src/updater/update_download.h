// update_download: fetches the offered package over https into memory, reports its progress
// ("update:progress" to every window), checks its length and SHA-256 and only then writes it into
// the private download folder. Nothing is written before every check has passed. Downloads asked
// for at once (several windows) run one after the other.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "common/result.h"
#include "shell/app.h"
#include "updater/update_info.h"

namespace zuv::updater {

// A package of 99999 bytes or fewer is no package.
inline constexpr uint64_t kMinPackageBytes = 100000;

// Room reserved up front for the announced length, at most this much: a server may announce
// anything, and the buffer grows as the bytes really arrive.
inline constexpr uint64_t kMaxReserveBytes = 64ull << 20;

using ProgressSink = std::function<void(const UpdateProgress&)>;

// Replies the path of the written package. Errors, in the order they can happen: the folder's
// ("…" of make_private_download_folder), the client's own text, "download failed: {address}:
// {reason}" (not https, no answer, a status 400 to 599, a time limit, a broken body),
// "download incomplete ({received} of {size} bytes)", "download too small: not an installer",
// "downloaded file is damaged (SHA-256 mismatch)" (also when no digest was given), the write's.
// A progress event goes out after every 65536 bytes and more, and when the expected total is
// reached.
boost::asio::awaitable<Result<std::string>> update_download(shell::AppHandle app, UpdateInfoIn info,
                                                            ProgressSink progress);

// The whole command: update_download with progress to every window as "update:progress".
boost::asio::awaitable<Result<std::string>> update_download(shell::AppHandle app, UpdateInfoIn info);

}  // namespace zuv::updater
