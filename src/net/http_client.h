// The program's one HTTP(S) client: every download goes through it (the reference lists, the
// call-history files, the country file, the updater).
//
// - HTTP/1.1 GET, one connection per request ("Connection: close"); coroutines on the caller's
//   async runtime (each request runs on a strand of its own, so any number may run at once).
// - https: TLS 1.2 or newer; the certificate chain is checked against the system's trusted roots
//   (OpenSSL's default paths, so SSL_CERT_FILE / SSL_CERT_DIR replace them) and the certificate must
//   name the host (or its IP address); the host name is sent by SNI. Nothing turns these checks off.
// - Redirects (301, 302, 303, 307, 308 with a Location) are followed up to `max_redirects` times;
//   an https address is never redirected to http.
// - One deadline per request as a whole: from the start of `get` (name resolution, connecting, TLS,
//   every redirect, the head) to the end of the body. `connect_timeout` bounds each connection's
//   set-up inside it.
// - Bodies: at most `max_body_bytes`, counted after decoding; gzip is asked for and decoded.
//
// Error texts are the reason alone ("connection refused", "timed out after 30 s",
// "TLS handshake failed: certificate verify failed (self-signed certificate)", "too many
// redirects", ...): callers write them as "{address}: {reason}". A status from 400 to 599 is not an
// error of `get`: the caller decides, and `status_text()` describes it ("HTTP status 404 Not Found").
//
//   auto client = HttpClient::make({.user_agent = "zuv-rtty/2.1.9", .timeout = 30s});
//   if (!client) ...;                                        // the TLS set-up failed
//   auto resp = co_await client->get(url);
//   if (!resp) co_return fail(url + ": " + resp.error());
//   if (resp->is_error()) co_return fail(url + ": " + resp->status_text());
//   auto body = co_await resp->body();                       // or read_body(piece handler)
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "common/result.h"

namespace zuv::net {

struct HttpOptions {
  std::string user_agent;                                 // sent as User-Agent (none when empty)
  std::chrono::milliseconds timeout{std::chrono::seconds(30)};  // the whole request, body included
  std::optional<std::chrono::milliseconds> connect_timeout;     // resolving, connecting, TLS set-up
  uint64_t max_body_bytes = 256ull << 20;                 // decoded body
  int max_redirects = 10;
  bool gzip = true;                                       // ask for gzip and decode it
};

struct HttpConnection;    // the open connection behind a response (internal)
struct HttpClientShared;  // the options and the TLS set-up of a client (internal)

// A response whose head has been read; the body is still on the connection. Dropping the response
// closes the connection. Read the body at most once.
class HttpResponse {
 public:
  HttpResponse() = default;
  explicit HttpResponse(std::shared_ptr<HttpConnection> conn);
  ~HttpResponse();
  HttpResponse(HttpResponse&&) noexcept;
  HttpResponse& operator=(HttpResponse&&) noexcept;

  int status() const;
  const std::string& reason() const;     // the server's reason phrase, possibly empty
  const std::string& url() const;        // the address that answered (after redirects)
  bool is_error() const { return status() >= 400 && status() <= 599; }
  bool is_success() const { return status() >= 200 && status() <= 299; }
  // "HTTP status 404 Not Found" (the standard phrase; the server's own for an unusual status).
  std::string status_text() const;
  // The announced length of the body as sent (before decoding), when announced.
  std::optional<uint64_t> content_length() const;
  // A header's value (name compared without regard to case), when present.
  std::optional<std::string> header(std::string_view name) const;

  // The whole decoded body. Fails with the reason: "response body larger than N bytes",
  // "connection closed before the end of the body", "timed out after N s", "gzip: ...".
  boost::asio::awaitable<Result<std::string>> body();
  // The decoded body piece by piece, as it arrives; an error of on_piece ends the read with it.
  boost::asio::awaitable<Status> read_body(std::function<Status(std::string_view)> on_piece);

 private:
  std::shared_ptr<HttpConnection> conn_;
};

class HttpClient {
 public:
  // Builds the TLS set-up (trusted roots, verification); fails with its reason.
  static Result<HttpClient> make(HttpOptions options);

  const HttpOptions& options() const;

  // Sends a GET for `url` and reads the response's head, following redirects.
  boost::asio::awaitable<Result<HttpResponse>> get(std::string url) const;

 private:
  explicit HttpClient(std::shared_ptr<const HttpClientShared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<const HttpClientShared> shared_;
};

// The standard reason phrase of a status ("Not Found"), or "" for an unknown one.
std::string_view standard_reason(int status);

}  // namespace zuv::net
