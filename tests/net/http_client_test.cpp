// The HTTP client against the local fixture server: real sockets, real TLS with a test root that is
// trusted only through SSL_CERT_FILE.
#include <gtest/gtest.h>

// Options are written as designated initializers naming only what a case changes.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "../fixture_http/http_fixture.h"
#include "net/http_client.h"
#include "run_async.h"

namespace zuv::net {
namespace {

using namespace std::chrono_literals;
using boost::asio::awaitable;

// Reads to the end without skipping blanks, so the result compares byte for byte with a fetched
// body; a file that cannot be opened reads as an empty string.
std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The outcome of one fetch as plain fields. When get fails, status stays 0 and url and body stay
// empty; when only the body fails, status and url are filled.
struct Fetched {
  int status = 0;
  std::string body;
  std::string url;
  std::string error;  // of get or of the body
};

// Turns a failure of either step into an error text, so tests can compare the message. Client and
// url are taken by value: the coroutine frame then owns them across every suspension.
awaitable<Fetched> fetch(HttpClient client, std::string url) {
  Fetched out;
  auto resp = co_await client.get(url);
  if (!resp) {
    out.error = resp.error();
    co_return out;
  }
  out.status = resp->status();
  out.url = resp->url();
  auto body = co_await resp->body();
  if (body) out.body = std::move(body).value();
  else out.error = body.error();
  co_return out;
}

// One server serves the whole suite, while gtest builds a new fixture, and so a new runner, for
// each test. SetUp therefore resets the server first, and TearDown removes SSL_CERT_FILE, which is
// process-wide and would carry over into later tests.
class HttpClientTest : public ::testing::Test {
 protected:
  static test::HttpFixture* server;
  test::AsyncRunner rt;

  static void SetUpTestSuite() { server = new test::HttpFixture(); }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    server->reset();
    server->trust_test_root();
  }
  void TearDown() override { ::unsetenv("SSL_CERT_FILE"); }

  // Fills in a user agent when the test left it empty. The check is EXPECT because gtest's ASSERT
  // macros do not compile in a function that returns a value.
  HttpClient client(HttpOptions o = {}) {
    if (o.user_agent.empty()) o.user_agent = "zuv-test/1";
    auto c = HttpClient::make(std::move(o));
    EXPECT_TRUE(c.ok());
    return std::move(c).value();
  }
  // Blocks the test thread until the fetch ends. Each call makes its own client, so options and
  // environment changed between two calls reach the second.
  Fetched get(const std::string& url, HttpOptions o = {}) { return rt.run(fetch(client(std::move(o)), url)); }
};
test::HttpFixture* HttpClientTest::server = nullptr;

TEST_F(HttpClientTest, FetchesOverHttpsAndHttpWithTheGivenUserAgent) {
  const std::string cty = file_bytes("/usr/share/hamradio-files/cty.dat");
  auto tls = get(server->https("/cty/cty.dat"), {.user_agent = "Mozilla/5.0 ZUV-RTTY/2.1.9"});
  EXPECT_EQ(tls.error, "");
  EXPECT_EQ(tls.status, 200);
  EXPECT_EQ(tls.body, cty);
  auto plain = get(server->http("/cty/cty.dat"));
  EXPECT_EQ(plain.status, 200);
  EXPECT_EQ(plain.body, cty);
  // An address by IP: the certificate names 127.0.0.1 too.
  auto by_ip = get("https://127.0.0.1:" + std::to_string(server->https_port) + "/cty/cty.dat");
  EXPECT_EQ(by_ip.error, "");
  EXPECT_EQ(by_ip.body, cty);
  const auto log = server->control({{"op", "log"}}).at("log");
  ASSERT_GE(log.size(), 1u);
  // Entry 0 is the first fetch, the only one with its own user agent. No case here sets gzip, so
  // the next check also pins it as on by default.
  EXPECT_EQ(log[0].at("ua"), "Mozilla/5.0 ZUV-RTTY/2.1.9");
  EXPECT_EQ(log[0].at("accept_encoding"), "gzip");
}

TEST_F(HttpClientTest, RefusesCertificatesThatDoNotChainOrNameTheHost) {
  const std::string port_self = std::to_string(server->self_signed_port);
  const std::string port_wrong = std::to_string(server->wrong_host_port);
  // The test root is still set for these three fetches, so each fails for its own certificate and
  // not for a missing root.
  auto self_signed = get("https://localhost:" + port_self + "/cty/cty.dat");
  EXPECT_EQ(self_signed.error.rfind("TLS handshake failed: certificate verify failed (", 0), 0u) << self_signed.error;
  auto wrong_host = get("https://localhost:" + port_wrong + "/cty/cty.dat");
  EXPECT_EQ(wrong_host.error, "TLS handshake failed: certificate verify failed (hostname mismatch)");
  auto wrong_ip = get("https://127.0.0.1:" + port_wrong + "/cty/cty.dat");
  EXPECT_EQ(wrong_ip.error, "TLS handshake failed: certificate verify failed (IP address mismatch)");
  // The fixture's own root is trusted only through SSL_CERT_FILE.
  ::unsetenv("SSL_CERT_FILE");
  auto untrusted = get(server->https("/cty/cty.dat"));
  EXPECT_EQ(untrusted.error,
            "TLS handshake failed: certificate verify failed (unable to get local issuer certificate)");
  EXPECT_TRUE(server->requested_paths().empty());  // no request ever went out
}

TEST_F(HttpClientTest, FollowsRedirectsButNeverFromHttpsToHttp) {
  server->rule({{"path", "/hop1"}, {"redirect", "/hop2"}, {"status", 301}});
  // The relative target replaces the last segment of /hop2, giving /sub/../cty/cty.dat, which
  // reduces to /cty/cty.dat. The url checked below is this final address, not the one asked for.
  server->rule({{"path", "/hop2"}, {"redirect", "sub/../cty/cty.dat"}, {"status", 307}});
  auto chained = get(server->https("/hop1"));
  EXPECT_EQ(chained.status, 200);
  EXPECT_EQ(chained.url, server->https("/cty/cty.dat"));
  EXPECT_EQ(chained.body.size(), file_bytes("/usr/share/hamradio-files/cty.dat").size());

  server->rule({{"path", "/up"}, {"redirect", server->https("/cty/cty.dat")}});
  EXPECT_EQ(get(server->http("/up")).status, 200);  // http to https is fine

  server->rule({{"path", "/down"}, {"redirect", server->http("/cty/cty.dat")}});
  auto down = get(server->https("/down"));
  EXPECT_EQ(down.error, "redirect from https to http refused (" + server->http("/cty/cty.dat") + ")");

  server->rule({{"path", "/loop"}, {"redirect", "/loop"}});
  EXPECT_EQ(get(server->https("/loop"), {.max_redirects = 3}).error, "too many redirects");
  // The log already holds the earlier fetches, the first /loop run included, so it is emptied
  // before counting. The rules must survive this for the second run.
  server->clear_log();
  EXPECT_EQ(get(server->https("/loop"), {.max_redirects = 3}).error, "too many redirects");
  EXPECT_EQ(server->requested_paths().size(), 4u);  // the first request and three redirects
}

TEST_F(HttpClientTest, OneDeadlineCoversTheWholeRequest) {
  server->rule({{"path", "/slow-head"}, {"delay", 5}});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(get(server->https("/slow-head"), {.timeout = 500ms}).error, "timed out after 0.5 s");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  // Headers at once, then a body that trickles for longer than the limit.
  server->rule({{"path", "/slow-body"}, {"from", "/cty/cty.dat"}, {"drip", 0.2}, {"chunk", 1000}});
  // Pieces come 0.2 s apart, well inside 0.7 s, so a limit that restarted at each read would not
  // fire; one counted from the start of the request does.
  EXPECT_EQ(get(server->http("/slow-body"), {.timeout = 700ms}).error, "timed out after 0.7 s");
}

TEST_F(HttpClientTest, TheConnectionTimeLimitCoversTheTlsSetUp) {
  // A port whose listener never answers: TCP connects (the kernel's backlog), TLS never starts.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::string url = "https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";
  // The error names the limit that expired first: 0.5 s for connecting against 20 s in total. The
  // next call keeps the default connection limit, which must be above 0.7 s for the total to end
  // first.
  EXPECT_EQ(get(url, {.timeout = 20s, .connect_timeout = 500ms}).error, "connection timed out after 0.5 s");
  EXPECT_EQ(get(url, {.timeout = 700ms}).error, "timed out after 0.7 s");
  ::close(fd);
}

TEST_F(HttpClientTest, BodiesAreCappedAndMustBeComplete) {
  server->rule({{"path", "/big"}, {"body_size", 5000}});
  // The cap is inclusive: 5000 bytes fail against 4999 and pass against 5000.
  EXPECT_EQ(get(server->https("/big"), {.max_body_bytes = 4999}).error, "response body larger than 4999 bytes");
  EXPECT_EQ(get(server->https("/big"), {.max_body_bytes = 5000}).body.size(), 5000u);
  server->rule({{"path", "/big-chunked"}, {"body_size", 5000}, {"chunked", true}, {"chunk", 700}});
  // A chunked body announces no total length, so the size is counted as it arrives: seven chunks
  // of 700 make 4900, and the last 100 bytes pass the cap of 4999.
  EXPECT_EQ(get(server->https("/big-chunked"), {.max_body_bytes = 4999}).error, "response body larger than 4999 bytes");
  EXPECT_EQ(get(server->https("/big-chunked")).body.size(), 5000u);
  // A small gzip body that expands beyond the cap.
  server->rule({{"path", "/gzip-bomb"}, {"body_size", 20000000}, {"filler", "\u0001"}, {"gzip", true}});
  // The cap also applies to the decoded size, with its own message, because the compressed bytes
  // alone stay far below it.
  EXPECT_EQ(get(server->https("/gzip-bomb"), {.max_body_bytes = 1000000}).error,
            "decoded body larger than 1000000 bytes");
  server->rule({{"path", "/cut"}, {"body_size", 100000}, {"truncate", 4000}});
  EXPECT_EQ(get(server->https("/cut")).error, "connection closed before the end of the body");
  EXPECT_EQ(get(server->http("/cut")).error, "connection closed before the end of the body");
}

TEST_F(HttpClientTest, DecodesGzipAndReadsPieceByPiece) {
  server->rule({{"path", "/cty/cty.dat"}, {"gzip", true}});
  const std::string cty = file_bytes("/usr/share/hamradio-files/cty.dat");
  EXPECT_EQ(get(server->https("/cty/cty.dat")).body, cty);
  // Without asking for gzip the client still decodes what a server sends.
  EXPECT_EQ(get(server->https("/cty/cty.dat"), {.gzip = false}).body, cty);

  // The lambda captures nothing and takes its data as parameters: a coroutine copies those into
  // its frame, but reaches captures through the lambda object, which may be gone when it resumes.
  auto pieces = [](HttpClient c, std::string url) -> awaitable<std::pair<size_t, size_t>> {
    auto resp = co_await c.get(url);
    size_t count = 0, bytes = 0;
    auto st = co_await resp->read_body([&](std::string_view p) -> Status {
      ++count;
      bytes += p.size();
      return {};
    });
    EXPECT_TRUE(st.ok()) << st.error();
    co_return std::pair{count, bytes};
  };
  auto [count, bytes] = rt.run(pieces(client(), server->https("/cty/cty.dat")));
  // More than one piece shows that the body is not handed over as a single block; the sum matches
  // the decoded size, not the compressed one.
  EXPECT_GT(count, 1u);
  EXPECT_EQ(bytes, cty.size());
  server->rule({{"path", "/bad-gzip"}, {"body", "not gzip at all"}, {"headers", {{"Content-Encoding", "gzip"}}}});
  EXPECT_EQ(get(server->https("/bad-gzip")).error.rfind("gzip: ", 0), 0u);
  server->rule({{"path", "/br"}, {"body", "x"}, {"headers", {{"Content-Encoding", "br"}}}});
  EXPECT_EQ(get(server->https("/br")).error, "unsupported content encoding br");
}

TEST_F(HttpClientTest, StatusesAreTheCallersToJudge) {
  auto c = client();
  // Gives the status and its text, or 0 and the error when get itself fails, so an HTTP answer
  // such as 404 stays distinct from no answer at all.
  auto head = [](HttpClient c, std::string url) -> awaitable<std::pair<int, std::string>> {
    auto resp = co_await c.get(url);
    if (!resp) co_return std::pair{0, resp.error()};
    co_return std::pair{resp->status(), resp->status_text()};
  };
  EXPECT_EQ(rt.run(head(c, server->https("/nothing-here"))), (std::pair<int, std::string>{404, "HTTP status 404 Not Found"}));
  server->rule({{"path", "/teapot"}, {"status", 599}, {"body", "x"}});
  EXPECT_EQ(rt.run(head(c, server->https("/teapot"))).first, 599);
  server->rule({{"path", "/drop"}, {"drop", true}});
  EXPECT_EQ(rt.run(head(c, server->https("/drop"))).second, "connection closed before the response");
}

TEST_F(HttpClientTest, ConnectionFailuresSayWhy) {
  // A port nobody listens on: bind one, note it, close it.
  auto refused = get("http://127.0.0.1:1/x");
  EXPECT_EQ(refused.error, "connection refused");
  // The .invalid domain is reserved and does not resolve; only the start of the message is
  // compared.
  EXPECT_EQ(get("https://no-such-host.invalid/x").error.rfind("cannot resolve no-such-host.invalid: ", 0), 0u);
  EXPECT_EQ(get("ftp://x/y").error, "invalid address: only http and https are supported");
}

TEST_F(HttpClientTest, ManyRequestsRunAtOnce) {
  using namespace boost::asio::experimental::awaitable_operators;
  // The delay holds each answer back so that the four requests overlap; the peak count at the end
  // relies on it.
  server->rule({{"path", "/cty/cty.dat"}, {"delay", 0.3}});
  auto c = client();
  auto one = [](HttpClient c, std::string url) -> awaitable<size_t> {
    Fetched f = co_await fetch(c, url);
    co_return f.body.size();
  };
  const std::string url = server->https("/cty/cty.dat");
  auto all = [&]() -> awaitable<std::vector<size_t>> {
    // The && operator runs the four coroutines at once and returns their sizes together. The
    // bindings skip the name c, which would hide the client inside its own initializer.
    auto [a, b, d, e] = co_await (one(c, url) && one(c, url) && one(c, url) && one(c, url));
    co_return std::vector<size_t>{a, b, d, e};
  };
  for (size_t n : rt.run(all())) EXPECT_EQ(n, file_bytes("/usr/share/hamradio-files/cty.dat").size());
  EXPECT_EQ(server->max_in_flight(), 4);
}

}  // namespace
}  // namespace zuv::net
