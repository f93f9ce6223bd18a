// The log records: one QSO, one named log's description, the catalogue of logs, a catalogue row
// and one log with its QSOs; their JSON forms as written (compact; pretty only for index.json) and
// as read back (object or positional array form).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "json/read.h"
#include "json/value.h"

namespace zuv::logs {

// One contact. Field order is the key order when written and the position order when read.
struct Qso {
  std::string id;
  int64_t ts = 0;  // Unix milliseconds, UTC
  std::string call;
  uint64_t freqHz = 0;
  std::string band;
  std::string mode;
  std::string rstSent;
  std::string rstRcvd;
  std::string exchSent;
  std::string exchRcvd;
  uint32_t serialSent = 0;
  std::optional<std::string> note;
  std::optional<std::string> name;
  std::optional<std::string> qth;
  std::optional<std::string> operator_;  // key "operator"
  std::optional<uint64_t> freqRxHz;
  std::optional<std::string> grid;

  bool operator==(const Qso&) const = default;
};

struct LogMeta {
  std::string id;
  std::string name;
  std::string contestId;
  std::string setupId;
  int64_t created = 0;

  bool operator==(const LogMeta&) const = default;
};

struct Index {
  std::string active;
  std::vector<LogMeta> logs;

  bool operator==(const Index&) const = default;
};

struct LogListEntry {
  LogMeta meta;
  uint64_t count = 0;
  std::optional<int64_t> firstTs;
  std::optional<int64_t> lastTs;
};

struct LogFile {
  LogMeta meta;
  std::vector<Qso> qsos;
};

// The most QSOs a log file can hold: limits::kMaxLogFileBytes over the shortest a QSO is written.
extern const size_t kMaxQsosInALog;

// ---- Writing ----------------------------------------------------------------------------------
// Compact text, appended to out: the required keys always, optional ones only when present.
void append_qso(std::string& out, const Qso& q);
// A log file's content: one compact array.
std::string qsos_to_text(const std::vector<Qso>& qsos);
// The same appended to out, which is first made room for exactly.
void append_qsos(std::string& out, const std::vector<Qso>& qsos);
// log_open's and log_create's reply, {"meta":…,"qsos":[…]}, written as text (a whole log as a
// document would cost many times its text). `spare` bytes of room are left at its end;
// `qsos_at` (when given) gets where the QSOs' array (qsos_to_text) begins in it.
std::string log_file_text(const LogMeta& meta, const std::vector<Qso>& qsos, size_t spare = 0,
                          size_t* qsos_at = nullptr);
// index.json: pretty, two-space indent, no line break after the last brace.
std::string index_to_text(const Index& index);

nlohmann::ordered_json to_json(const Qso& q);
nlohmann::ordered_json to_json(const LogMeta& m);
nlohmann::ordered_json to_json(const Index& index);
nlohmann::ordered_json to_json(const LogListEntry& e);
nlohmann::ordered_json to_json(const LogFile& f);

// ---- Reading ----------------------------------------------------------------------------------
// From a parsed document (file rules: repeated keys fail, surplus array elements are "trailing
// characters") or from a command argument (rules given by the caller).
Result<Qso> read_qso(const json::Value& v, const json::RecordRules& rules = {});
Result<LogMeta> read_log_meta(const json::Value& v);
Result<Index> read_index(const json::Value& v);

// From JSON text, errors "<what> at line L column C".
Result<std::vector<Qso>> parse_qsos(std::string_view text);  // a log file: one array of Qso
Result<Index> parse_index(std::string_view text);

}  // namespace zuv::logs
