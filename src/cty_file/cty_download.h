// Fetching the newest country file from the publisher's site: the newest BIG CTY archive named on
// the listing pages, else the newest of the proposed release dates that answers a probe (ten probes
// at a time), else the plain "cty.dat". What arrives must pass the validity rule, and fit what the
// cache may hold, before it replaces the cache. Pages, archives and texts are searched, unpacked and
// decoded on the blocking pool, never on the threads that answer commands; a listing page may hold
// at most kCtyListingPageMaxBytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "common/result.h"
#include "cty_file/cty_text.h"
#include "net/http_client.h"
#include "shell/app.h"

namespace zuv {

// One GET: the body as text (invalid UTF-8 replaced by U+FFFD, decoded on the blocking pool);
// "{url}: {reason}" when it cannot be sent or read or the status is not 2xx.
boost::asio::awaitable<Result<std::string>> cty_http_get(shell::AppHandle app, const net::HttpClient& client,
                                                         std::string url);

// One GET of an archive address: (position, true) for a 2xx answer; the body is not read.
boost::asio::awaitable<std::pair<size_t, bool>> cty_probe(const net::HttpClient& client, std::string url,
                                                          size_t position);

// The most probes in flight at once.
inline constexpr size_t kCtyProbeGroup = 10;

// cty_download {year, candidates}: answers the new country-file text (see the header comment).
// `site` is CTY_SITE ("https://host").
boost::asio::awaitable<Result<std::string>> cty_download(shell::AppHandle app, std::optional<int32_t> year,
                                                         std::vector<std::string> candidates, std::string site);

}  // namespace zuv
