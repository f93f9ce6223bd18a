// The Beast/OpenSSL side of the HTTP client. Every socket operation of one request runs on that
// request's strand, so the stream's deadline timer never races the coroutine that uses the stream.
#include "net/http_client.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include "net/gzip_decoder.h"
#include "net/url.h"

namespace zuv::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
// With this token an awaited operation returns its error code in a tuple instead of throwing, so
// each caller can turn the error into its own text.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

// Filled once by HttpClient::make and const afterwards. The client and each connection share it,
// so a response stays usable after its HttpClient is gone.
struct HttpClientShared {
  HttpOptions options;
  std::shared_ptr<ssl::context> tls;
};

// One connection for one hop, from resolving to the end of the body. open_and_read_head fills
// either `tls` or `plain`, by url.tls; the head is copied into plain fields, while `buffer` and
// `parser` carry the read position over to the body.
struct HttpConnection {
  using Strand = asio::strand<asio::any_io_executor>;

  HttpConnection(Strand s, std::shared_ptr<const HttpClientShared> sh, Url u, Clock::time_point dl)
      : strand(std::move(s)), shared(std::move(sh)), url(std::move(u)), deadline(dl) {}
  // Either stream may be missing when the request failed early, hence the tests. The socket is
  // closed directly, with no TLS shutdown exchange, and a close error is dropped because a
  // destructor must not throw.
  ~HttpConnection() {
    beast::error_code ignored;
    if (tls) beast::get_lowest_layer(*tls).socket().close(ignored);
    if (plain) plain->socket().close(ignored);
  }

  // Precondition: one of the two streams has been emplaced. The deadline timer lives in this
  // lowest layer, so TLS and plain connections set their deadlines in the same way.
  beast::tcp_stream& lowest() { return tls ? beast::get_lowest_layer(*tls) : *plain; }

  Strand strand;
  std::shared_ptr<const HttpClientShared> shared;  // keeps the TLS context alive
  Url url;
  Clock::time_point deadline;
  std::optional<beast::tcp_stream> plain;
  std::optional<beast::ssl_stream<beast::tcp_stream>> tls;
  // Reading the head may also pull in the first body bytes. They wait here, so pump_body must go
  // on with this same buffer.
  beast::flat_buffer buffer;
  // Empty until the request has been written, which is why content_length() tests it.
  std::optional<http::response_parser<http::buffer_body>> parser;
  int status = 0;
  std::string reason;
  std::string url_text;
  std::vector<std::pair<std::string, std::string>> headers;
  // Set before the first body read and not reset, so a read that failed cannot be repeated either.
  bool body_taken = false;
};

namespace {

// %g drops needless zeros: 30000 ms gives "30" and 1500 ms gives "1.5".
std::string seconds_text(std::chrono::milliseconds ms) {
  const auto s = ms.count() / 1000.0;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", s);
  return buf;
}

std::string timed_out(const HttpOptions& o) { return "timed out after " + seconds_text(o.timeout) + " s"; }

// std::tolower is undefined for negative values, and char may be signed, hence the casts to
// unsigned char.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The several ways a closed connection shows up (TCP, HTTP parser, TLS) become one text. Other
// messages get a small first letter because they are written after a prefix.
std::string io_error_text(const beast::error_code& ec) {
  if (ec == asio::error::connection_refused) return "connection refused";
  if (ec == asio::error::connection_reset) return "connection reset by the server";
  if (ec == asio::error::eof || ec == http::error::end_of_stream || ec == http::error::partial_message ||
      ec == ssl::error::stream_truncated)
    return "connection closed by the server";
  std::string m = ec.message();
  if (!m.empty()) m[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(m[0])));
  return m;
}

// The clock ran out on either deadline: the stream reports beast::error::timeout.
std::string op_error(const HttpConnection& c, const beast::error_code& ec, bool connecting) {
  // The error does not say which deadline ran out, so the clock decides. With a 10 s connect limit
  // and 30 s in all, a timeout at 10 s names the connect limit; if redirects had already used 25
  // s, the overall deadline comes first and the text is "timed out after 30 s".
  if (ec == beast::error::timeout) {
    if (connecting && c.shared->options.connect_timeout && Clock::now() < c.deadline)
      return "connection timed out after " + seconds_text(*c.shared->options.connect_timeout) + " s";
    return timed_out(c.shared->options);
  }
  return io_error_text(ec);
}

// Shared by the TLS and the plain stream. On success the head is in `c` and the body is still
// unread, ready for pump_body.
template <class Stream>
asio::awaitable<Status> send_request_read_head(HttpConnection& c, Stream& stream) {
  // 11 is Beast's notation for HTTP/1.1.
  http::request<http::empty_body> req{http::verb::get, c.url.target, 11};
  req.set(http::field::host, host_header(c.url));
  if (!c.shared->options.user_agent.empty()) req.set(http::field::user_agent, c.shared->options.user_agent);
  req.set(http::field::accept, "*/*");
  if (c.shared->options.gzip) req.set(http::field::accept_encoding, "gzip");
  req.set(http::field::connection, "close");
  // Replaces the connect deadline that open_and_read_head left on the stream, which would
  // otherwise cut off a slow but permitted answer.
  c.lowest().expires_at(c.deadline);
  auto [wec, wn] = co_await http::async_write(stream, req, kTuple);
  if (wec) co_return fail(op_error(c, wec, false));
  c.parser.emplace();
  // The parser has a default body limit of its own, which would fail large bodies before
  // max_body_bytes is reached.
  c.parser->body_limit(boost::none);  // counted while reading, after decoding
  c.parser->header_limit(64 * 1024);
  c.lowest().expires_at(c.deadline);
  auto [rec, rn] = co_await http::async_read_header(stream, c.buffer, *c.parser, kTuple);
  if (rec) {
    if (rec == http::error::header_limit) co_return fail("response head too large");
    // These mean that the connection closed before a head began. A close in the middle of the head
    // arrives as partial_message and goes through op_error below.
    if (rec == http::error::end_of_stream || rec == asio::error::eof || rec == ssl::error::stream_truncated)
      co_return fail("connection closed before the response");
    co_return fail(op_error(c, rec, false));
  }
  const auto& res = c.parser->get();
  c.status = static_cast<int>(res.result_int());
  c.reason = std::string(res.reason());
  // Copied in order of arrival, with repeated names kept as separate entries.
  for (const auto& f : res) c.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
  co_return Status{};
}

// The verification result is looked at first because the handshake's own error says little about
// why a certificate was refused. It stays X509_V_OK when the failure had another cause, and then
// the I/O error is reported.
std::string tls_failure(SSL* ssl, const beast::error_code& ec) {
  const long verify = SSL_get_verify_result(ssl);
  if (verify != X509_V_OK)
    return std::string("TLS handshake failed: certificate verify failed (") +
           X509_verify_cert_error_string(verify) + ")";
  return "TLS handshake failed: " + io_error_text(ec);
}

// Connects, sends the request and reads the head; runs on the connection's strand.
asio::awaitable<Status> open_and_read_head(std::shared_ptr<HttpConnection> c) {
  const HttpOptions& o = c->shared->options;
  // A later hop inherits the deadline of the whole request, so the time may be used up before this
  // connection starts.
  if (Clock::now() >= c->deadline) co_return fail(timed_out(o));
  auto connect_deadline = c->deadline;
  // The connect limit starts afresh for each hop but cannot reach past the overall deadline.
  if (o.connect_timeout) connect_deadline = std::min(connect_deadline, Clock::now() + *o.connect_timeout);

  tcp::resolver resolver(c->strand);
  auto [rec, endpoints] = co_await resolver.async_resolve(c->url.host, std::to_string(c->url.port), kTuple);
  if (rec) co_return fail("cannot resolve " + c->url.host + ": " + io_error_text(rec));
  // The stream timer does not cover name resolution, so the clock is checked here. Passing a
  // timeout error lets op_error choose which of the two limits to name.
  if (Clock::now() >= connect_deadline) co_return fail(op_error(*c, beast::error::timeout, true));

  if (c->url.tls) {
    c->tls.emplace(c->strand, *c->shared->tls);
    // The host checks below must be in place before the handshake, which is when the certificate
    // is verified.
    SSL* ssl = c->tls->native_handle();
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    // "*.example.com" may still match a host, but a pattern such as "w*.example.com" may not.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    // An IP address is compared with the certificate's address entries, and no SNI is sent because
    // SNI carries names only.
    if (c->url.host_is_ip()) {
      if (X509_VERIFY_PARAM_set1_ip_asc(param, c->url.host.c_str()) != 1) co_return fail("invalid address: bad IP host");
    } else {
      // SNI tells the server which certificate to present; set1_host makes verification compare it
      // with the name. verify_peer alone checks the chain and would accept a valid certificate
      // issued for another host.
      if (SSL_set_tlsext_host_name(ssl, c->url.host.c_str()) != 1 ||
          X509_VERIFY_PARAM_set1_host(param, c->url.host.c_str(), 0) != 1)
        co_return fail("TLS set-up failed for host " + c->url.host);
    }
    c->lowest().expires_at(connect_deadline);
    auto [cec, ep] = co_await c->lowest().async_connect(endpoints, kTuple);
    if (cec) co_return fail(op_error(*c, cec, true));
    // The same point in time as before, so the handshake gets what connecting has left over, not a
    // new allowance.
    c->lowest().expires_at(connect_deadline);
    auto [hec] = co_await c->tls->async_handshake(ssl::stream_base::client, kTuple);
    if (hec) {
      // Tested before tls_failure so that a slow server is reported as a timeout and not as a TLS
      // fault.
      if (hec == beast::error::timeout) co_return fail(op_error(*c, hec, true));
      co_return fail(tls_failure(ssl, hec));
    }
    Status st = co_await send_request_read_head(*c, *c->tls);
    co_return st;
  }
  c->plain.emplace(c->strand);
  c->lowest().expires_at(connect_deadline);
  auto [cec, ep] = co_await c->plain->async_connect(endpoints, kTuple);
  if (cec) co_return fail(op_error(*c, cec, true));
  Status st = co_await send_request_read_head(*c, *c->plain);
  co_return st;
}

// Reads the body in pieces of up to 64 KiB and hands each to `sink`. The parser removes chunked
// framing; gzip is left to the sink. A piece points into `buf` and is overwritten by the next
// read, so a sink that needs it longer must copy it.
template <class Stream>
asio::awaitable<Status> pump_body(HttpConnection& c, Stream& stream,
                                  const std::function<Status(std::string_view)>& sink) {
  const uint64_t cap = c.shared->options.max_body_bytes;
  const std::string too_large = "response body larger than " + std::to_string(cap) + " bytes";
  auto& p = *c.parser;
  // An announced length above the cap fails before any body byte is passed on.
  if (auto len = p.content_length(); len && *len > cap) co_return fail(too_large);
  uint64_t raw = 0;
  std::vector<char> buf(64 * 1024);
  while (!p.is_done()) {
    // The parser moves this pointer and lowers the size as it writes, so both are set again for
    // each read.
    p.get().body().data = buf.data();
    p.get().body().size = buf.size();
    c.lowest().expires_at(c.deadline);
    auto [ec, n] = co_await http::async_read(stream, c.buffer, p, kTuple);
    // need_buffer says that the piece is full and more body follows, which is the normal case
    // here.
    if (ec == http::error::need_buffer) ec = {};
    // The size now holds the unused room: 60536 left of 65536 means 5000 bytes arrived.
    const size_t got = buf.size() - p.get().body().size;
    // Bytes are passed on before `ec` is examined, because a read can deliver data and an error
    // together.
    if (got > 0) {
      raw += got;
      // `raw` counts bytes before gzip decoding. The decoder applies the same cap to its output,
      // so a small body that expands is stopped there.
      if (raw > cap) co_return fail(too_large);
      if (Status st = sink(std::string_view(buf.data(), got)); !st) co_return st;
    }
    // With a length or chunked framing the parser knows that data is missing, so such a close
    // falls through to the error below.
    if (ec == ssl::error::stream_truncated && !p.is_done() && !p.content_length() && !p.chunked()) {
      // A TLS peer that closes without close_notify ends a body delimited by the connection's end.
      beast::error_code eof_ec;
      p.put_eof(eof_ec);
      if (!eof_ec) break;
    }
    if (ec) {
      if (ec == beast::error::timeout) co_return fail(timed_out(c.shared->options));
      if (ec == http::error::partial_message || ec == asio::error::eof || ec == http::error::end_of_stream ||
          ec == ssl::error::stream_truncated || ec == asio::error::connection_reset)
        co_return fail("connection closed before the end of the body");
      co_return fail(io_error_text(ec));
    }
  }
  co_return Status{};
}

// The connection and the handler are taken by value, so this coroutine keeps both alive while it
// is suspended.
asio::awaitable<Status> read_body_on_strand(std::shared_ptr<HttpConnection> c,
                                            std::function<Status(std::string_view)> on_piece) {
  if (!c) co_return fail("no response");
  if (c->body_taken) co_return fail("the body has already been read");
  c->body_taken = true;
  std::optional<std::string> encoding;
  // When the field is repeated, the last value counts. It is compared as a whole, so a list such
  // as "gzip, br" is refused as unsupported.
  for (const auto& [k, v] : c->headers)
    if (iequals(k, "Content-Encoding")) encoding = v;
  std::optional<GzipDecoder> gzip;
  if (encoding && !encoding->empty() && !iequals(*encoding, "identity")) {
    if (!iequals(*encoding, "gzip") && !iequals(*encoding, "x-gzip"))
      co_return fail("unsupported content encoding " + *encoding);
    // Depends on the response alone: options.gzip governs just the request header, and a gzip body
    // is decoded even when it is off.
    gzip.emplace(c->shared->options.max_body_bytes);
  }
  std::function<Status(std::string_view)> sink = on_piece;
  // The references stay valid because `gzip` and `on_piece` live in this coroutine's frame until
  // pump_body has finished.
  if (gzip) sink = [&gzip, &on_piece](std::string_view piece) { return gzip->feed(piece, on_piece); };
  // Each co_await in a statement of its own: this compiler mishandles co_await inside ?:.
  Status st;
  if (c->tls) {
    st = co_await pump_body(*c, *c->tls, sink);
  } else {
    st = co_await pump_body(*c, *c->plain, sink);
  }
  if (!st) co_return st;
  // The HTTP body can be complete while the gzip stream inside it is cut short; finish() reports
  // that.
  if (gzip) {
    Status fin = gzip->finish();
    co_return fin;
  }
  co_return Status{};
}

// Other 3xx codes, such as 304, go back to the caller as ordinary responses.
bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

// ---- HttpResponse -----------------------------------------------------------------------------

HttpResponse::HttpResponse(std::shared_ptr<HttpConnection> conn) : conn_(std::move(conn)) {}
HttpResponse::~HttpResponse() = default;
HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&&) noexcept = default;

// A default-constructed or moved-from response has no connection and gives 0, which is neither an
// error nor a success.
int HttpResponse::status() const { return conn_ ? conn_->status : 0; }

const std::string& HttpResponse::reason() const {
  // Static, so the returned reference stays valid when there is no connection.
  static const std::string empty;
  return conn_ ? conn_->reason : empty;
}

const std::string& HttpResponse::url() const {
  static const std::string empty;
  return conn_ ? conn_->url_text : empty;
}

std::string HttpResponse::status_text() const {
  // The standard phrase where there is one: the server's own text may be anything.
  std::string phrase(standard_reason(status()));
  // At most 64 characters of the server's text are used, and when that is empty too the result is
  // just the number, as in "HTTP status 299".
  if (phrase.empty()) phrase = reason().substr(0, 64);
  std::string s = "HTTP status " + std::to_string(status());
  if (!phrase.empty()) s += " " + phrase;
  return s;
}

std::optional<uint64_t> HttpResponse::content_length() const {
  if (!conn_ || !conn_->parser) return std::nullopt;
  auto len = conn_->parser->content_length();
  if (!len) return std::nullopt;
  return static_cast<uint64_t>(*len);
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  if (!conn_) return std::nullopt;
  for (const auto& [k, v] : conn_->headers)
    if (iequals(k, name)) return v;
  return std::nullopt;
}

asio::awaitable<Status> HttpResponse::read_body(std::function<Status(std::string_view)> on_piece) {
  if (!conn_) co_return fail("no response");
  // This copy keeps the connection open during the read even if the response object is dropped
  // meanwhile.
  auto conn = conn_;
  Status st = co_await asio::co_spawn(conn->strand, read_body_on_strand(conn, std::move(on_piece)),
                                      asio::use_awaitable);
  co_return st;
}

asio::awaitable<Result<std::string>> HttpResponse::body() {
  std::string out;
  // The length is only a hint, since gzip output may be longer. One above the cap reserves
  // nothing, and pump_body then refuses it.
  if (auto len = content_length(); len && conn_ && *len <= conn_->shared->options.max_body_bytes)
    out.reserve(static_cast<size_t>(*len));
  auto append = [&out](std::string_view piece) -> Status {
    out.append(piece);
    return {};
  };
  Status st = co_await read_body(append);
  if (!st) co_return Err{st.error()};
  co_return out;
}

// ---- HttpClient -------------------------------------------------------------------------------

Result<HttpClient> HttpClient::make(HttpOptions options) {
  auto shared = std::make_shared<HttpClientShared>();
  shared->options = std::move(options);
  // Asio reports TLS set-up errors by throwing; they are turned into a Result here.
  try {
    auto ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
    ctx->set_options(ssl::context::default_workarounds | ssl::context::no_compression);
    if (SSL_CTX_set_min_proto_version(ctx->native_handle(), TLS1_2_VERSION) != 1)
      return fail("TLS set-up failed: cannot require TLS 1.2");
    ctx->set_default_verify_paths();  // honours SSL_CERT_FILE and SSL_CERT_DIR
    ctx->set_verify_mode(ssl::verify_peer);
    shared->tls = std::move(ctx);
  } catch (const std::exception& e) {
    return fail(std::string("TLS set-up failed: ") + e.what());
  }
  return HttpClient(std::move(shared));
}

const HttpOptions& HttpClient::options() const { return shared_->options; }

asio::awaitable<Result<HttpResponse>> HttpClient::get(std::string url) const {
  // Taken once, before the loop, so redirects do not extend the time allowed.
  const auto deadline = Clock::now() + shared_->options.timeout;
  auto parsed = parse_url(url);
  if (!parsed) co_return Err{parsed.error()};
  Url current = std::move(parsed).value();
  auto ex = co_await asio::this_coro::executor;
  // `hops` counts redirects already followed. With max_redirects = 10 the eleventh request may
  // still answer, but if it redirects again, 10 >= 10 ends the chain; 0 refuses the first
  // redirect.
  for (int hops = 0;; ++hops) {
    auto conn = std::make_shared<HttpConnection>(asio::make_strand(ex), shared_, current, deadline);
    conn->url_text = url_text(current);
    Status st = co_await asio::co_spawn(conn->strand, open_and_read_head(conn), asio::use_awaitable);
    if (!st) co_return Err{st.error()};
    if (!is_redirect(conn->status)) {
      HttpResponse resp(conn);
      co_return resp;
    }
    HttpResponse redirect(conn);
    auto location = redirect.header("Location");
    if (!location) co_return redirect;  // nothing to follow: the caller sees the 3xx
    if (hops >= shared_->options.max_redirects) co_return fail("too many redirects");
    // Resolved against the address of this hop, not the one first asked for.
    auto next = resolve_location(current, *location);
    if (!next) co_return Err{"redirect to " + *location + ": " + next.error()};
    // Checked before the next connection is opened. A step from http to https is allowed, and
    // after it the chain cannot go back.
    if (current.tls && !next->tls) co_return fail("redirect from https to http refused (" + url_text(*next) + ")");
    current = std::move(next).value();
  }
}

// The views point at string literals and stay valid. status_text() takes "" as the sign to use the
// server's phrase.
std::string_view standard_reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 410: return "Gone";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

}  // namespace zuv::net
