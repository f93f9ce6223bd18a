// The updater's HTTP client: built anew for every check and every download. User agent
// "ZUV-RTTY/<version> (update check)", 15 s to connect, 600 s for a whole request, body included.
#pragma once

#include <string_view>

#include "common/result.h"
#include "net/http_client.h"

namespace zuv::updater {

// The version document is a few kilobytes; more than this is not a version document, and holding
// and parsing it could cost far more memory than its size.
inline constexpr uint64_t kMaxVersionDocumentBytes = 1u << 20;

// `for_package`: the package comes byte for byte as the server holds it (no gzip transfer
// encoding), so that its announced length is the length of the file; the client's default body
// cap (256 MiB) bounds it. Otherwise the cap is kMaxVersionDocumentBytes.
Result<net::HttpClient> update_http_client(std::string_view running_version, bool for_package);

// The version document and the update page on the maker's site (`site`: "https://host[:port]").
std::string version_document_url(std::string_view site);
std::string update_page_url(std::string_view site);

}  // namespace zuv::updater
