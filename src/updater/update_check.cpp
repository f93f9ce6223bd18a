/*
 * Fetches the version document with a client built for this one call and hands the body to
 * read_version_document, turning each failed step into an error text.
 */
#include "updater/update_check.h"

#include "updater/update_client.h"
#include "updater/version_document.h"

namespace zuv::updater {

boost::asio::awaitable<Result<std::optional<UpdateInfo>>> update_check(std::string site, std::string running) {
  // With false the body is capped at kMaxVersionDocumentBytes.
  auto client = update_http_client(running, false);
  if (!client) co_return Err{client.error()};
  const std::string url = version_document_url(site);
  auto resp = co_await client->get(url);
  if (!resp) co_return fail("update check failed: " + url + ": " + resp.error());
  // An answer can arrive and still carry an error status.
  if (resp->is_error()) co_return fail("update check failed: " + url + ": " + resp->status_text());
  auto body = co_await resp->body();
  if (!body) co_return fail(url + ": " + body.error());
  auto info = read_version_document(*body, running);
  co_return info;
}

}  // namespace zuv::updater
