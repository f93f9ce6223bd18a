// update_check: asks the maker's version document whether a newer release exists for this
// platform. Writes nothing, logs nothing, shares nothing: several checks may run at once.
#pragma once

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "common/result.h"
#include "updater/update_info.h"

namespace zuv::updater {

// `site`: the maker's site address (sites.json "update"); `running`: the program's version.
// None when nothing newer is offered. Errors: the client's own text when it cannot be built,
// "update check failed: {address}: {reason}" (no answer, a time limit, a status 400 to 599),
// "{address}: {reason}" when the body breaks off, and those of read_version_document.
boost::asio::awaitable<Result<std::optional<UpdateInfo>>> update_check(std::string site, std::string running);

}  // namespace zuv::updater
