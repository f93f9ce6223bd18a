// WSJT-X network-protocol datagrams (magic 0xADBCCBDA, schema 3, id "ZUV-RTTY"): Heartbeat (0),
// Status (1), QSO Logged (5) and Logged ADIF (12), and the JSON records the page sends for them.
// Integers are big-endian; a text is its UTF-8 byte count (uint32) and the bytes; a QDateTime is
// the Julian day (int64), the milliseconds of the day (uint32) and the byte 1 (UTC).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace zuv::adif {

using Bytes = std::string;  // a datagram's bytes

inline constexpr uint32_t kWsjtxMagic = 0xADBCCBDA;
inline constexpr uint32_t kWsjtxSchema = 3;
inline constexpr std::string_view kWsjtxId = "ZUV-RTTY";

// The payload of a QSO Logged datagram. Every key is optional when read (0 or empty).
struct WsjtxQso {
  int64_t time_off_ms = 0;
  int64_t time_on_ms = 0;
  std::string dx_call;
  std::string dx_grid;
  uint64_t tx_freq_hz = 0;
  std::string mode;
  std::string report_sent;
  std::string report_rcvd;
  std::string tx_power;
  std::string comments;
  std::string name;
  std::string operator_call;
  std::string my_call;
  std::string my_grid;
  std::string exch_sent;
  std::string exch_rcvd;
  std::string prop_mode;
};

// The payload of a Status datagram. Every key is optional when read (0, false or empty).
struct WsjtxStatus {
  uint64_t dial_hz = 0;
  std::string mode;
  std::string dx_call;
  std::string report;
  std::string tx_mode;
  bool tx_enabled = false;
  bool transmitting = false;
  bool decoding = false;
  uint32_t rx_df = 0;
  uint32_t tx_df = 0;
  std::string de_call;
  std::string de_grid;
  std::string dx_grid;
  std::string tx_message;
};

// From JSON text: an object by key (unknown keys skipped, a repeated key "duplicate field `k`") or
// an array in key order (missing trailing elements take the defaults, surplus ones fail); null
// fails for every key. Errors carry " at line L column C".
Result<WsjtxQso> read_wsjtx_qso(std::string_view json_text);
Result<WsjtxStatus> read_wsjtx_status(std::string_view json_text);

// Appends the 13-byte QDateTime of a Unix time in milliseconds (times before 1970 included).
void qdatetime_write(Bytes& out, int64_t unix_ms);

// The 24-byte header: magic, schema, message type, id.
Bytes wsjtx_header(uint32_t message_type);

Bytes wsjtx_heartbeat_datagram(std::string_view version);
Bytes wsjtx_status_datagram(const WsjtxStatus& s);
Bytes wsjtx_qso_logged_datagram(const WsjtxQso& q);
Bytes wsjtx_logged_adif_datagram(std::string_view adif_text);

// The bytes udp_send sends for a payload and its `wrap` ("wsjtx_qso", "wsjtx_adif",
// "wsjtx_status", "wsjtx_heartbeat"; anything else or none: the payload unchanged). A payload that
// is not a valid record fails with "qso: {}" or "status: {}".
Result<Bytes> udp_datagram(std::string_view payload, const std::optional<std::string>& wrap,
                           std::string_view version);

}  // namespace zuv::adif
