/*
 * Turns a payload from the page into the bytes of one datagram. udp_datagram chooses the message
 * from `wrap`; for a logged QSO or a status it first parses the JSON into a struct, where a key's
 * position in a field table selects the member to fill, and then writes that struct out. Each
 * WSJT-X message starts with wsjtx_header and grows only by appending, so the order of the put
 * calls is the wire layout. Nothing is kept between calls.
 */
#include "adif_out/wsjtx.h"

#include "json/parse.h"
#include "json/read.h"

namespace zuv::adif {
namespace {

using json::FieldDef;
using json::Value;

void put_u8(Bytes& out, uint8_t v) { out += static_cast<char>(v); }
// Highest byte first, whatever the machine's own byte order: the schema 3 becomes 00 00 00 03.
void put_u32(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}
// As put_u32 with eight bytes: 14074000 (0xD6C090) becomes 00 00 00 00 00 D6 C0 90.
void put_u64(Bytes& out, uint64_t v) {
  for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}
void put_bool(Bytes& out, bool v) { put_u8(out, v ? 1 : 0); }
// The length counts bytes, not characters, and no terminator follows: "é" in UTF-8 gives 00 00 00
// 02 C3 A9, an empty text just four zero bytes.
void put_text(Bytes& out, std::string_view s) {
  put_u32(out, static_cast<uint32_t>(s.size()));
  out.append(s);
}

// Moves a value that was read into its member; on an error the member keeps what it had and the
// error goes back to the record reader.
template <class T>
Status store(Result<T> r, T& into) {
  if (!r) return Err{r.error()};
  into = std::move(r).value();
  return {};
}

// Every key optional.
constexpr FieldDef kQsoFields[] = {
    {"time_off_ms", false}, {"time_on_ms", false},  {"dx_call", false},   {"dx_grid", false},
    {"tx_freq_hz", false},  {"mode", false},        {"report_sent", false}, {"report_rcvd", false},
    {"tx_power", false},    {"comments", false},    {"name", false},      {"operator_call", false},
    {"my_call", false},     {"my_grid", false},     {"exch_sent", false}, {"exch_rcvd", false},
    {"prop_mode", false},
};

// A key's position here is its case number in read_wsjtx_status ("tx_df" is 9) and its place in
// the array form, so a key added in the middle means renumbering the cases after it.
constexpr FieldDef kStatusFields[] = {
    {"dial_hz", false},    {"mode", false},         {"dx_call", false},  {"report", false},
    {"tx_mode", false},    {"tx_enabled", false},   {"transmitting", false}, {"decoding", false},
    {"rx_df", false},      {"tx_df", false},        {"de_call", false},  {"de_grid", false},
    {"dx_grid", false},    {"tx_message", false},
};

}  // namespace

// The case numbers are positions in kQsoFields. A key that is absent leaves its member at the
// default; one bad value fails the whole record, and the members already filled are dropped with
// `q`.
Result<WsjtxQso> read_wsjtx_qso(std::string_view json_text) {
  auto doc = json::parse(json_text);
  if (!doc) return Err{doc.error()};
  WsjtxQso q;
  Status s = json::read_record(*doc, "struct WsjtxQso", kQsoFields, {}, [&](size_t f, const Value& x) -> Status {
    switch (f) {
      // Times are signed, so a moment before 1970 can be read and qdatetime_write can encode it.
      case 0: return store(json::read_i64(x), q.time_off_ms);
      case 1: return store(json::read_i64(x), q.time_on_ms);
      case 2: return store(json::read_string(x), q.dx_call);
      case 3: return store(json::read_string(x), q.dx_grid);
      case 4: return store(json::read_u64(x), q.tx_freq_hz);
      case 5: return store(json::read_string(x), q.mode);
      case 6: return store(json::read_string(x), q.report_sent);
      case 7: return store(json::read_string(x), q.report_rcvd);
      case 8: return store(json::read_string(x), q.tx_power);
      case 9: return store(json::read_string(x), q.comments);
      case 10: return store(json::read_string(x), q.name);
      case 11: return store(json::read_string(x), q.operator_call);
      case 12: return store(json::read_string(x), q.my_call);
      case 13: return store(json::read_string(x), q.my_grid);
      case 14: return store(json::read_string(x), q.exch_sent);
      case 15: return store(json::read_string(x), q.exch_rcvd);
      case 16: return store(json::read_string(x), q.prop_mode);
    }
    // Cases 0 to 16 cover all 17 keys of the table; this only gives the lambda a result on every
    // path.
    return {};
  });
  if (!s) return Err{s.error()};
  return q;
}

Result<WsjtxStatus> read_wsjtx_status(std::string_view json_text) {
  auto doc = json::parse(json_text);
  if (!doc) return Err{doc.error()};
  WsjtxStatus st;
  Status s = json::read_record(*doc, "struct WsjtxStatus", kStatusFields, {}, [&](size_t f, const Value& x) -> Status {
    switch (f) {
      case 0: return store(json::read_u64(x), st.dial_hz);
      case 1: return store(json::read_string(x), st.mode);
      case 2: return store(json::read_string(x), st.dx_call);
      case 3: return store(json::read_string(x), st.report);
      case 4: return store(json::read_string(x), st.tx_mode);
      case 5: return store(json::read_bool(x), st.tx_enabled);
      case 6: return store(json::read_bool(x), st.transmitting);
      case 7: return store(json::read_bool(x), st.decoding);
      case 8: return store(json::read_u32(x), st.rx_df);
      case 9: return store(json::read_u32(x), st.tx_df);
      case 10: return store(json::read_string(x), st.de_call);
      case 11: return store(json::read_string(x), st.de_grid);
      case 12: return store(json::read_string(x), st.dx_grid);
      case 13: return store(json::read_string(x), st.tx_message);
    }
    return {};
  });
  if (!s) return Err{s.error()};
  return st;
}

// Splits the time into whole days and the rest of the day. 90000000 ms is day 1 and 3600000 ms,
// written as Julian day 2440589 at 01:00.
void qdatetime_write(Bytes& out, int64_t unix_ms) {
  constexpr int64_t kDayMs = 86400000;
  constexpr int64_t kJulianDayOf1970 = 2440588;
  int64_t days = unix_ms / kDayMs;
  int64_t rest = unix_ms % kDayMs;
  // C++ division rounds toward zero: -1 ms gives day 0 and rest -1, corrected here to day -1 and
  // rest 86399999, the last millisecond of Julian day 2440587. Afterwards the rest lies in 0 to
  // 86399999 and fits the uint32.
  if (rest < 0) {  // floor, not truncation: before 1970 the time belongs to the earlier day
    rest += kDayMs;
    --days;
  }
  put_u64(out, static_cast<uint64_t>(days + kJulianDayOf1970));
  put_u32(out, static_cast<uint32_t>(rest));
  put_u8(out, 1);
}

// Three integers of 4 bytes, the id's length of 4 and its 8 characters make the 24 bytes. The
// reserve leaves room for a short body without another allocation.
Bytes wsjtx_header(uint32_t message_type) {
  Bytes out;
  out.reserve(128);
  put_u32(out, kWsjtxMagic);
  put_u32(out, kWsjtxSchema);
  put_u32(out, message_type);
  put_text(out, kWsjtxId);
  return out;
}

Bytes wsjtx_heartbeat_datagram(std::string_view version) {
  Bytes out = wsjtx_header(0);
  put_u32(out, kWsjtxSchema);  // the highest schema this program speaks
  put_text(out, version);
  put_text(out, "");  // revision
  return out;
}

// Fields carry no tag or name, so a receiver finds them by position alone. Values the record does
// not hold are therefore still written as constants: leaving one out would shift everything after
// it, tx_message included.
Bytes wsjtx_status_datagram(const WsjtxStatus& s) {
  Bytes out = wsjtx_header(1);
  put_u64(out, s.dial_hz);
  put_text(out, s.mode);
  put_text(out, s.dx_call);
  put_text(out, s.report);
  put_text(out, s.tx_mode);
  put_bool(out, s.tx_enabled);
  put_bool(out, s.transmitting);
  put_bool(out, s.decoding);
  put_u32(out, s.rx_df);
  put_u32(out, s.tx_df);
  put_text(out, s.de_call);
  put_text(out, s.de_grid);
  put_text(out, s.dx_grid);
  put_bool(out, false);        // TX watchdog
  put_text(out, "");           // sub-mode
  put_bool(out, false);        // fast mode
  put_u8(out, 0);              // special operation mode
  put_u32(out, 0xFFFFFFFFu);   // frequency tolerance: none
  put_u32(out, 0xFFFFFFFFu);   // T/R period: none
  put_text(out, kWsjtxId);     // configuration name
  put_text(out, s.tx_message);
  return out;
}

// Not the order of the JSON keys: time_off_ms opens the body, while time_on_ms, the second key,
// comes only after the name.
Bytes wsjtx_qso_logged_datagram(const WsjtxQso& q) {
  Bytes out = wsjtx_header(5);
  qdatetime_write(out, q.time_off_ms);
  put_text(out, q.dx_call);
  put_text(out, q.dx_grid);
  put_u64(out, q.tx_freq_hz);
  put_text(out, q.mode);
  put_text(out, q.report_sent);
  put_text(out, q.report_rcvd);
  put_text(out, q.tx_power);
  put_text(out, q.comments);
  put_text(out, q.name);
  qdatetime_write(out, q.time_on_ms);
  put_text(out, q.operator_call);
  put_text(out, q.my_call);
  put_text(out, q.my_grid);
  put_text(out, q.exch_sent);
  put_text(out, q.exch_rcvd);
  put_text(out, q.prop_mode);
  return out;
}

// The ADIF goes in as a single text, unparsed and unchanged.
Bytes wsjtx_logged_adif_datagram(std::string_view adif_text) {
  Bytes out = wsjtx_header(12);
  put_text(out, adif_text);
  return out;
}

Result<Bytes> udp_datagram(std::string_view payload, const std::optional<std::string>& wrap,
                           std::string_view version) {
  // No wrap becomes an empty name, which matches none of the cases below and so ends in the plain
  // copy, as an unknown name does.
  const std::string_view how = wrap ? std::string_view(*wrap) : std::string_view();
  if (how == "wsjtx_qso") {
    auto q = read_wsjtx_qso(payload);
    if (!q) return fail("qso: " + q.error());
    return wsjtx_qso_logged_datagram(*q);
  }
  if (how == "wsjtx_adif") return wsjtx_logged_adif_datagram(payload);
  if (how == "wsjtx_status") {
    auto s = read_wsjtx_status(payload);
    if (!s) return fail("status: " + s.error());
    return wsjtx_status_datagram(*s);
  }
  // The heartbeat is built from `version` alone; the payload is ignored.
  if (how == "wsjtx_heartbeat") return wsjtx_heartbeat_datagram(version);
  return Bytes(payload);
}

}  // namespace zuv::adif
