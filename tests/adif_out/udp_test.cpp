// udp_send through the dispatcher to listeners on real loopback sockets; the WSJT-X datagrams are
// taken apart field by field by the tests' own reader (wire.h).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>

#include "test_shell_fixture.h"
#include "wire.h"

namespace zuv {
namespace {

using nlohmann::json;
using test::TestShell;
using test::WireReader;

// A UDP socket on a loopback address and a free port.
class Listener {
 public:
  // v6: on ::1; dual: on every address of both families (IPv4 arrives mapped), for a host name
  // that may resolve to either loopback address.
  explicit Listener(bool v6 = false, bool dual = false) {
    // SOCK_CLOEXEC keeps the descriptor out of any program the process might exec. If the socket
    // can't be made, fd_ stays -1, and ok() is how a test finds out: the IPv4 tests assert it, the
    // IPv6 ones skip.
    fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    sockaddr_storage ss{};
    socklen_t len;
    if (v6) {
      // Set explicitly in both cases, because the system default for IPV6_V6ONLY is configurable.
      // It has to come before bind(), after which the choice is fixed.
      int only6 = dual ? 0 : 1;
      ::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &only6, sizeof only6);
      auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
      a->sin6_family = AF_INET6;
      a->sin6_addr = dual ? in6addr_any : in6addr_loopback;
      len = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&ss);
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      len = sizeof *a;
    }
    // The zeroed address leaves the port at 0, so the kernel picks a free one and getsockname()
    // reads it back into the same storage. len goes in as the size of the family's address for
    // both calls.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&ss), len) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len) != 0) {
      ::close(fd_);
      // Marks the object as failed for ok() and keeps the destructor from closing the same
      // descriptor again.
      fd_ = -1;
      return;
    }
    port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
  }
  ~Listener() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  uint16_t port() const { return port_; }

  // The next datagram, or none within the wait.
  std::optional<std::string> receive(int wait_ms = 10000) {
    pollfd p{fd_, POLLIN, 0};
    // poll() gives 0 on a timeout and -1 on an error; both count as no datagram. Without this
    // wait, recv() on the blocking socket could hang the test.
    if (::poll(&p, 1, wait_ms) != 1) return std::nullopt;
    // Larger than a UDP payload can be (its length field has 16 bits), so recv() never cuts a
    // datagram short and the size checks can be trusted.
    std::string buf(70000, '\0');
    ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
    if (n < 0) return std::nullopt;
    // An empty datagram gives n == 0 and comes back as an empty string, which differs from
    // nullopt.
    buf.resize(size_t(n));
    return buf;
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

struct Header {
  uint32_t magic, schema, type;
  std::string id;
};

Header read_header(WireReader& r) {
  Header h;
  h.magic = r.u32();
  h.schema = r.u32();
  h.type = r.u32();
  h.id = r.text();
  return h;
}

// Consumes the header and leaves the reader at the first field of the body. Fields have no names
// on the wire, so the callers' reads must follow the datagram's order exactly; one read too many
// or too few shifts all that follow.
void expect_header(WireReader& r, uint32_t type) {
  Header h = read_header(r);
  EXPECT_EQ(h.magic, 0xADBCCBDAu);
  EXPECT_EQ(h.schema, 3u);
  EXPECT_EQ(h.type, type);
  EXPECT_EQ(h.id, "ZUV-RTTY");
}

// Each test gets a new shell and a new IPv4 listener, so a datagram left unread in one test can't
// be received in another.
class UdpSend : public ::testing::Test {
 protected:
  test::CallResult send(const std::string& host, uint16_t port, const std::string& payload, json wrap = json()) {
    json args = {{"host", host}, {"port", port}, {"payload", payload}};
    // A null wrap normally means the key is left out of the arguments. Only with
    // wrap_given_as_null_ set does an explicit null reach the command, which lets a test tell the
    // two forms apart.
    if (!wrap.is_null() || wrap_given_as_null_) args["wrap"] = wrap;
    return shell_.call("udp_send", args);
  }
  TestShell shell_;
  Listener v4_;
  bool wrap_given_as_null_ = false;
};

TEST_F(UdpSend, HeartbeatAndStatusReadFieldByField) {
  ASSERT_TRUE(v4_.ok());
  auto r = send("127.0.0.1", v4_.port(), "", "wsjtx_heartbeat");
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text, "null");
  auto d = v4_.receive();
  ASSERT_TRUE(d);
  // 24 bytes of header (three u32 and a 4-byte length with the 8 bytes of "ZUV-RTTY"), 4 for the
  // u32, 4 + 5 for "2.1.9" and 4 for the empty text: 41.
  EXPECT_EQ(d->size(), 41u);
  WireReader hb(*d);
  expect_header(hb, 0);
  EXPECT_EQ(hb.u32(), 3u);
  EXPECT_EQ(hb.text(), "2.1.9");
  EXPECT_EQ(hb.text(), "");
  EXPECT_TRUE(hb.at_end());

  // dump() sorts the keys, so the payload begins with de_call while the datagram begins with the
  // dial frequency: fields are found by name, not by position. tx_df is the largest u32, to show
  // that the full range passes.
  const json status = {{"dial_hz", 7045000}, {"mode", "RTTY"}, {"dx_call", "JA1XYZ"}, {"report", "599"},
                       {"tx_mode", "RTTY"}, {"tx_enabled", true}, {"transmitting", true}, {"decoding", false},
                       {"rx_df", 2125}, {"tx_df", 4294967295u}, {"de_call", "I2XYZ"}, {"de_grid", "JN45"},
                       {"dx_grid", "PM95"}, {"tx_message", "JA1XYZ 599 \xE6\x9D\xB1\xE4\xBA\xAC"}};
  r = send(" \t127.0.0.1 ", v4_.port(), status.dump(), "wsjtx_status");
  ASSERT_TRUE(r.ok) << r.text;
  d = v4_.receive();
  ASSERT_TRUE(d);
  WireReader st(*d);
  expect_header(st, 1);
  EXPECT_EQ(st.u64(), 7045000u);
  EXPECT_EQ(st.text(), "RTTY");
  EXPECT_EQ(st.text(), "JA1XYZ");
  EXPECT_EQ(st.text(), "599");
  EXPECT_EQ(st.text(), "RTTY");
  EXPECT_TRUE(st.boolean());
  EXPECT_TRUE(st.boolean());
  EXPECT_FALSE(st.boolean());
  EXPECT_EQ(st.u32(), 2125u);
  EXPECT_EQ(st.u32(), 4294967295u);
  EXPECT_EQ(st.text(), "I2XYZ");
  EXPECT_EQ(st.text(), "JN45");
  EXPECT_EQ(st.text(), "PM95");
  // From here to the configuration name the values have no key in the JSON above; the sender fills
  // them in. tx_message follows them as the last field.
  EXPECT_FALSE(st.boolean());             // TX watchdog
  EXPECT_EQ(st.text(), "");               // sub-mode
  EXPECT_FALSE(st.boolean());             // fast mode
  EXPECT_EQ(st.u8(), 0);                  // special operation mode
  EXPECT_EQ(st.u32(), 0xFFFFFFFFu);       // frequency tolerance
  EXPECT_EQ(st.u32(), 0xFFFFFFFFu);       // T/R period
  EXPECT_EQ(st.text(), "ZUV-RTTY");       // configuration name
  EXPECT_EQ(st.text(), "JA1XYZ 599 \xE6\x9D\xB1\xE4\xBA\xAC");
  EXPECT_TRUE(st.at_end());
}

TEST_F(UdpSend, QsoLoggedThenLoggedAdif) {
  ASSERT_TRUE(v4_.ok());
  // Off at the last millisecond of 1969, on at midnight; texts in several scripts.
  const json qso = json::array({-1, 1709596800000, "SP9\xC5\x81X", "JO90", 14085000, "RTTY", "599", "579", "100",
                                "caff\xC3\xA8 \xF0\x9F\x98\x80", "\xC5\x81UKASZ", "I2XYZ/P", "I2XYZ", "JN45", "001",
                                "015 \xC3\x96", ""});
  auto r = send("127.0.0.1", v4_.port(), qso.dump(), "wsjtx_qso");
  ASSERT_TRUE(r.ok) << r.text;
  // The ADIF lengths count bytes: the call has 5 letters but 6 bytes, the name 6 letters but 7
  // bytes.
  const std::string adif = "\n<adif_ver:5>3.1.4\n<programid:8>ZUV-RTTY\n<EOH>\n<CALL:6>SP9\xC5\x81X <NAME:7>\xC5\x81UKASZ <EOR>\n";
  r = send("127.0.0.1", v4_.port(), adif, "wsjtx_adif");
  ASSERT_TRUE(r.ok) << r.text;

  // Both datagrams are already queued in the socket, and they are read in the order they were
  // sent.
  auto d = v4_.receive();
  ASSERT_TRUE(d);
  WireReader q(*d);
  expect_header(q, 5);
  auto off = q.datetime();
  // 1 January 1970 is Julian day 2440588. One millisecond earlier falls on day 2440587 at 86400000
  // - 1 ms, so a negative time must round down to the day before, not towards zero.
  EXPECT_EQ(off.julian_day, 2440587);
  EXPECT_EQ(off.ms_of_day, 86399999u);
  EXPECT_EQ(off.spec, 1);
  EXPECT_EQ(q.text(), "SP9\xC5\x81X");
  EXPECT_EQ(q.text(), "JO90");
  EXPECT_EQ(q.u64(), 14085000u);
  EXPECT_EQ(q.text(), "RTTY");
  EXPECT_EQ(q.text(), "599");
  EXPECT_EQ(q.text(), "579");
  EXPECT_EQ(q.text(), "100");
  EXPECT_EQ(q.text(), "caff\xC3\xA8 \xF0\x9F\x98\x80");
  EXPECT_EQ(q.text(), "\xC5\x81UKASZ");
  // The start time is second in the JSON array but comes after the name in the datagram.
  auto on = q.datetime();
  EXPECT_EQ(on.unix_ms(), 1709596800000);
  EXPECT_EQ(on.ms_of_day, 0u);
  EXPECT_EQ(on.spec, 1);
  EXPECT_EQ(q.text(), "I2XYZ/P");
  EXPECT_EQ(q.text(), "I2XYZ");
  EXPECT_EQ(q.text(), "JN45");
  EXPECT_EQ(q.text(), "001");
  EXPECT_EQ(q.text(), "015 \xC3\x96");
  EXPECT_EQ(q.text(), "");
  EXPECT_TRUE(q.at_end());

  d = v4_.receive();
  ASSERT_TRUE(d);
  WireReader a(*d);
  expect_header(a, 12);
  EXPECT_EQ(a.text(), adif);
  EXPECT_TRUE(a.at_end());
}

TEST_F(UdpSend, PlainPayloadsGoOutUnchanged) {
  ASSERT_TRUE(v4_.ok());
  const std::string record = "<CALL:4>K1XX <NAME:5>J\xC3\xB6rg <EOR>";
  // An absent wrap, an unknown one, an empty one and one in the wrong case all mean no wrapping,
  // and none is an error.
  for (json wrap : {json(), json("WSJTX_QSO"), json("adif"), json("")}) {
    ASSERT_TRUE(send("127.0.0.1", v4_.port(), record, wrap).ok);
    EXPECT_EQ(v4_.receive(), record) << wrap.dump();
  }
  wrap_given_as_null_ = true;
  ASSERT_TRUE(send("127.0.0.1", v4_.port(), record, nullptr).ok);
  EXPECT_EQ(v4_.receive(), record);
}

TEST_F(UdpSend, OverIpv6) {
  Listener v6(true);
  if (!v6.ok()) GTEST_SKIP() << "no IPv6 loopback here";
  auto r = send("::1", v6.port(), "", "wsjtx_heartbeat");
  ASSERT_TRUE(r.ok) << r.text;
  auto d = v6.receive();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->size(), 41u);
  // Brackets make it a host name for the resolver, which knows no such name.
  const std::string port = std::to_string(v6.port());
  r = send("[::1]", v6.port(), "x");
  EXPECT_FALSE(r.ok);
  // Only the prefix is compared, since the rest is the resolver's own wording. The host appears in
  // it with its brackets, as it was given.
  EXPECT_EQ(r.text.rfind("[::1]:" + port + ": ", 0), 0u) << r.text;
}

TEST_F(UdpSend, ToAHostName) {
  Listener both(true, true);
  if (!both.ok()) GTEST_SKIP() << "no IPv6 here";
  auto r = send(" localhost ", both.port(), "<CALL:4>K1XX <EOR>");
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(both.receive(), "<CALL:4>K1XX <EOR>");
}

TEST_F(UdpSend, FailuresAnswerWithTheirTextAndSendNothing) {
  ASSERT_TRUE(v4_.ok());
  const uint16_t port = v4_.port();
  const std::string at = "127.0.0.1:" + std::to_string(port);
  // The payload is broken too, so this answer shows that the port is checked before the payload is
  // parsed.
  EXPECT_EQ(send("127.0.0.1", 0, "{not json", "wsjtx_qso").text, "UDP port not set");
  // Column 24 is the closing quote of the second dx_call key: the error comes at the repeated
  // name, before its value is read.
  EXPECT_EQ(send("127.0.0.1", port, R"({"dx_call":"A","dx_call":"A"})", "wsjtx_qso").text,
            "qso: duplicate field `dx_call` at line 1 column 24");
  EXPECT_EQ(send("127.0.0.1", port, R"({"tx_df":-1})", "wsjtx_status").text,
            "status: invalid value: integer `-1`, expected u32 at line 1 column 11");
  // The .invalid domain is reserved and never resolves.
  auto r = send("no-such-host.invalid", port, "x");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text.rfind("no-such-host.invalid:" + std::to_string(port) + ": ", 0), 0u) << r.text;
  // The blanks are trimmed away, which leaves an empty host in front of the colon.
  EXPECT_EQ(send("  ", port, "x").text, ":" + std::to_string(port) + ": Host not found (authoritative)");
  // Over IPv4 a datagram carries at most 65535 - 20 - 8 = 65507 bytes, so the system refuses
  // 70000.
  EXPECT_EQ(send("127.0.0.1", port, std::string(70000, 'x')).text, "UDP send to " + at + ": Message too long");
  // A NUL would end the name early on its way to the system: these are no loopback names.
  EXPECT_EQ(send(std::string("localhost\0evil", 14), port, "x").text,
            "localhost\\0\u2026:" + std::to_string(port) + ": host name holds a NUL character");
  // Ten characters: the address and a final NUL. The NUL is refused even with nothing after it.
  EXPECT_EQ(send(std::string("127.0.0.1\0", 10), port, "x").text,
            "127.0.0.1\\0\u2026:" + std::to_string(port) + ": host name holds a NUL character");
  // None of these reached the listener: the next datagram is the first one that was sent.
  ASSERT_TRUE(send("127.0.0.1", port, "after").ok);
  EXPECT_EQ(v4_.receive(), "after");

  // Calls the shell directly, because send() takes the port as uint16_t and 70000 would arrive as
  // 4464. The calls below do so for a wrap of the wrong type and a missing host.
  EXPECT_EQ(shell_.call("udp_send", {{"host", "127.0.0.1"}, {"port", 70000}, {"payload", ""}}).text,
            "invalid args `port` for command `udp_send`: invalid value: integer `70000`, expected u16");
  EXPECT_EQ(shell_.call("udp_send", {{"host", "127.0.0.1"}, {"port", port}, {"payload", ""}, {"wrap", 1}}).text,
            "invalid args `wrap` for command `udp_send`: invalid type: integer `1`, expected a string");
  EXPECT_EQ(shell_.call("udp_send", {{"port", port}, {"payload", ""}}).text,
            "invalid args `host` for command `udp_send`: command udp_send missing required key host");
}

}  // namespace
}  // namespace zuv
