// One change to a log's QSO list, as the front end sends it in `log_op` (tagged by "op"), and the
// readers of QSOs out of a command's arguments.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "common/result.h"
#include "json/parse.h"
#include "json/value.h"
#include "log_storage/records.h"

namespace zuv::logs {

struct LogOpAdd {
  Qso qso;
};
struct LogOpRemove {
  std::string id;
};
struct LogOpUpdate {
  Qso qso;
};
struct LogOpClear {};

using LogOp = std::variant<LogOpAdd, LogOpRemove, LogOpUpdate, LogOpClear>;

// The `op` argument: an object with "op" anywhere among its keys, or an array with the tag first.
// Errors without position, e.g. "unknown variant `ADD`, expected one of `add`, `remove`, `update`,
// `clear`".
Result<LogOp> read_log_op_arg(const json::Value& v);

// One QSO of a command's arguments (the `qso` of add and update).
Result<Qso> read_qso_value(const json::Value& v);

// The `qsos` argument from its text as the window wrote it (checked), read QSO by QSO so that a
// whole log is never held as values: an array of QSOs ("invalid type: …, expected a sequence"
// otherwise), the same errors as when it is read from a value. A list longer than a log file can
// hold (kMaxQsosInALog) is refused before it is read whole.
Result<std::vector<Qso>> read_qsos_text(std::string_view text, const json::ParseOptions& options);

// Applies the operation in place (add: unless the id is present; remove: every QSO with the id;
// update: the last QSO with the id; clear: all).
void apply_log_op(std::vector<Qso>& qsos, const LogOp& op);

}  // namespace zuv::logs
