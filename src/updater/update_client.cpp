/*
 * Builds the HTTP client for the updater's two kinds of request, which differ only in gzip and
 * body cap, and the site's addresses.
 */
#include "updater/update_client.h"

#include <chrono>
#include <string>

namespace zuv::updater {

Result<net::HttpClient> update_http_client(std::string_view running_version, bool for_package) {
  using namespace std::chrono_literals;
  net::HttpOptions options;
  options.user_agent = "ZUV-RTTY/" + std::string(running_version) + " (update check)";
  options.timeout = 600s;
  options.connect_timeout = 15s;
  if (for_package)
    options.gzip = false;
  else
    options.max_body_bytes = kMaxVersionDocumentBytes;
  return net::HttpClient::make(std::move(options));
}

// The path is appended as it stands, so a `site` ending in "/" would give a double slash.
std::string version_document_url(std::string_view site) { return std::string(site) + "/dozuvoz/version.php"; }

std::string update_page_url(std::string_view site) { return std::string(site) + "/dozuvoz/"; }

}  // namespace zuv::updater
